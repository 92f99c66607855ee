#include "app/ui/windows.h"

#include <gtest/gtest.h>

#include "app/ui/menu.h"

namespace app {
namespace {

TEST(WindowsTest, EachRouteHasItsWindowCentredWithoutRounding) {
  struct Case {
    Route route;
    const char* key;
    const char* title;
    bool home_id;
    double width, height, x, y;
  };
  const core::ScreenBounds safe{0, 25, 1440, 875};
  const Case cases[] = {
      {Route::home(false), "home", "Velmorant - Home", true, 1200, 800, 120, 62.5},
      {Route::home(true), "home", "Velmorant - Home", true, 1200, 800, 120, 62.5},
      {Route::login(LoginStep::Entry), "login-entry", "Velmorant - Login", false, 400, 600, 520,
       162.5},
      {Route::login(LoginStep::Scan), "login-scan", "Velmorant - Scan", false, 600, 800, 420,
       62.5},
      {Route::login(LoginStep::Input), "login-input", "Velmorant - Input", false, 500, 700, 470,
       112.5},
  };
  for (const Case& c : cases) {
    const WindowSpec spec = window_for(c.route);
    EXPECT_EQ(spec.key, c.key);
    EXPECT_EQ(spec.title, c.title);
    EXPECT_EQ(spec.window_id.has_value(), c.home_id) << c.key;
    EXPECT_EQ(spec.width, c.width);
    EXPECT_EQ(spec.height, c.height);
    EXPECT_EQ(centred_origin(safe, spec.width, spec.height), (WindowOrigin{c.x, c.y})) << c.key;
  }
  // Larger than the area: left of and above its origin, not clamped.
  EXPECT_EQ(centred_origin({10, 20, 1000, 700}, 1200, 800), (WindowOrigin{-90, -30}));
  EXPECT_EQ(centred_origin({0, 0, 1001, 601}, 400, 600), (WindowOrigin{300.5, 0.5}));
}

TEST(MenuTest, ThreeGroupsWithDividersAndAnEmptyZoomKey) {
  using A = core::AppMenuAction;
  using W = core::AppMenuItem::WellKnown;
  const auto menu = app_menu();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].title, "");
  EXPECT_EQ(menu[0].items, (std::vector<core::AppMenuItem>{W{"Quit Velmorant", A::quit, "q"}}));
  EXPECT_EQ(menu[1].title, "Edit");
  EXPECT_EQ(menu[1].items,
            (std::vector<core::AppMenuItem>{
                W{"Undo", A::editUndo, "z"}, W{"Redo", A::editRedo, "Z"},
                core::AppMenuItem::Divider{}, W{"Cut", A::editCut, "x"},
                W{"Copy", A::editCopy, "c"}, W{"Paste", A::editPaste, "v"},
                W{"Select All", A::editSelectAll, "a"}}));
  EXPECT_EQ(menu[2].title, "Window");
  EXPECT_EQ(menu[2].items,
            (std::vector<core::AppMenuItem>{W{"Close", A::windowClose, "w"},
                                            core::AppMenuItem::Divider{},
                                            W{"Minimize", A::windowMinimize, "m"},
                                            W{"Zoom", A::windowZoom, ""}}));
}

}  // namespace
}  // namespace app
