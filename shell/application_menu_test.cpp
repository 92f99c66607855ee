#include "shell/application_menu.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

#include "shell/presentation_callback_impl.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/testing/recording_core_entry.h"
#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using core::AppMenuAction;
using core::AppMenuItem;
using testing::C;

// The application's menu as the core sends it.
std::vector<core::AppMenuGroup> appMenu() {
  using W = AppMenuItem::WellKnown;
  return {
      {"", {W{"Quit Velmorant", AppMenuAction::quit, "q"}}},
      {"Edit",
       {W{"Undo", AppMenuAction::editUndo, "z"}, W{"Redo", AppMenuAction::editRedo, "Z"},
        AppMenuItem::Divider{}, W{"Cut", AppMenuAction::editCut, "x"},
        W{"Copy", AppMenuAction::editCopy, "c"}, W{"Paste", AppMenuAction::editPaste, "v"},
        W{"Select All", AppMenuAction::editSelectAll, "a"}}},
      {"Window",
       {W{"Close", AppMenuAction::windowClose, "w"}, AppMenuItem::Divider{},
        W{"Minimize", AppMenuAction::windowMinimize, "m"},
        W{"Zoom", AppMenuAction::windowZoom, ""}}},
  };
}

class ApplicationMenuTest : public testing::RendererFixture {
 protected:
  void setMenus(core::PresentationGroup group, const std::vector<core::AppMenuGroup>& menus) {
    presentation.set_menus(group, menus);
    drainMainThread();
  }

  // Window 1, 300 x 200, with its close listener.
  void makeWindow(core::ElementId id = 1) {
    apply({C::CreateDesktopNativeWindow{id}, C::AttributeDesktopNativeWindowInitialWidth{id, 300},
           C::AttributeDesktopNativeWindowInitialHeight{id, 200},
           C::AddEventListener{id, core::EventKind::close}});
  }

  QAction* item(core::ElementId window, int menu, int index) {
    return windowOf(window)->menuBar()->actions()[menu]->menu()->actions()[index];
  }

  testing::RecordingCoreEntry core;
  PresentationCallbackImpl presentation{core, state.applicationMenu()};
};

TEST_F(ApplicationMenuTest, TheMenuValueBecomesEveryWindowsBar) {
  makeWindow();
  EXPECT_EQ(windowOf(1)->menuBar(), nullptr);  // no menu yet: no bar
  setMenus(core::PresentationGroup::appMenu, appMenu());
  QMenuBar* bar = windowOf(1)->menuBar();
  ASSERT_NE(bar, nullptr);
  QStringList titles;
  for (QAction* menu : bar->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"Velmorant", "Edit", "Window"}));
  EXPECT_TRUE(item(1, 1, 2)->isSeparator());
  EXPECT_TRUE(item(1, 2, 1)->isSeparator());
  EXPECT_EQ(item(1, 0, 0)->shortcut(), QKeySequence("Ctrl+Q"));
  EXPECT_EQ(item(1, 1, 0)->shortcut(), QKeySequence("Ctrl+Z"));
  EXPECT_EQ(item(1, 1, 1)->shortcut(), QKeySequence("Ctrl+Shift+Z"));
  EXPECT_EQ(item(1, 2, 3)->text(), "Zoom");
  EXPECT_TRUE(item(1, 2, 3)->shortcut().isEmpty());

  // The auth group changes nothing; an empty list empties the bar.
  setMenus(core::PresentationGroup::auth, {});
  EXPECT_EQ(windowOf(1)->menuBar()->actions().size(), 3);
  setMenus(core::PresentationGroup::appMenu, {});
  EXPECT_TRUE(windowOf(1)->menuBar()->actions().isEmpty());
}

TEST_F(ApplicationMenuTest, ALaterWindowHasTheBarAndItsClientAreaTheInitialSize) {
  setMenus(core::PresentationGroup::appMenu, appMenu());
  makeWindow(2);
  WindowContentView* window = windowOf(2);
  ASSERT_NE(window->menuBar(), nullptr);
  EXPECT_EQ(window->menuBar()->actions().size(), 3);
  EXPECT_EQ(window->safeAreaWrapper()->size(), QSize(300, 200));
  EXPECT_EQ(window->height(), 200 + window->chromeHeight());
  EXPECT_GT(window->chromeHeight(), 0);
}

TEST_F(ApplicationMenuTest, CloseReportsForItsWindowWhichStaysOpen) {
  makeWindow(1);
  makeWindow(2);
  setMenus(core::PresentationGroup::appMenu, appMenu());
  sink.events.clear();
  item(2, 2, 0)->trigger();
  EXPECT_EQ(sink.events, (std::vector<core::ShellEvent>{core::ShellEvent::Close{2}}));
  EXPECT_TRUE(windowOf(2)->isVisible());
}

TEST_F(ApplicationMenuTest, EditActionsGoToTheFocusWidget) {
  makeWindow();
  apply({C::CreateNativeTextArea{2}, C::AttributeNativeTextAreaValue{2, {"the note"}},
         C::AppendChildren{1, {2}}, C::ApplyLayout{2, 0, 0, 200, 100}});
  setMenus(core::PresentationGroup::appMenu, appMenu());
  auto* text = view<NativeTextAreaView>(2);
  windowOf(1)->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(windowOf(1)));
  text->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), text);
  item(1, 1, 6)->trigger();  // Select All
  EXPECT_EQ(text->textCursor().selectedText(), "the note");
}

TEST(MenuShortcutTest, CtrlAndTheKeyShiftForRedo) {
  struct Case {
    const char* key;
    AppMenuAction action;
    const char* expected;
  };
  const Case cases[] = {
      {"q", AppMenuAction::quit, "Ctrl+Q"},     {"Z", AppMenuAction::editRedo, "Ctrl+Shift+Z"},
      {"z", AppMenuAction::editUndo, "Ctrl+Z"}, {",", AppMenuAction::windowClose, "Ctrl+,"},
      {"", AppMenuAction::windowZoom, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(menuShortcut(QString::fromUtf8(c.key), c.action), QKeySequence(c.expected));
  }
}

}  // namespace
}  // namespace shell
