// The root component on the fake shell: boot mode, windows, the start-up task, navigation,
// the menu and closing.
#include "app/ui/app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/testing/app_harness.h"
#include "app/ui/menu.h"

namespace app {
namespace {

using testing::AppHarness;
using testing::HarnessOptions;
using testing::bytes;

// A stored session in the form the start-up task accepts: a 64-character session and a token, so a
// harness seeded with it opens on the home route.
const std::string kSession(64, 'a');
const std::string kStored = R"({"session":")" + kSession + R"(","auth_token":"tok"})";

// Options whose prepare step seeds the fake store under "auth_session" before the core starts, so
// the start-up task's first read already finds the blob.
HarnessOptions with_stored(std::string blob) {
  HarnessOptions options;
  options.prepare = [blob](core::FakeShell& shell) {
    shell.kv->put("auth_session", bytes(blob));
  };
  return options;
}

// Keeps VELMORANT_RESET_STATE as the test sets it, and unsets it afterwards.
struct ResetVariable {
  // A null value unsets the variable, so the absent case is tested too; overwrite is 1, so an
  // earlier value never lingers.
  explicit ResetVariable(const char* value) {
    if (value != nullptr) {
      setenv("VELMORANT_RESET_STATE", value, 1);
    } else {
      unsetenv("VELMORANT_RESET_STATE");
    }
  }
  // Unset on every exit, so one loop iteration or test never hands its value to the next harness.
  ~ResetVariable() { unsetenv("VELMORANT_RESET_STATE"); }
};

// Any argument puts App in boot mode: it returns the placeholder before the start-up task, the
// menu and the screen list, so none of their shell calls appear; the one quit is the boot path's
// own.
TEST(AppTest, BootModeShowsOnlyAPlaceholderAndTouchesNothing) {
  HarnessOptions options;
  options.args = {"--health"};
  AppHarness h(std::move(options));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("quit") == 1; }));
  EXPECT_TRUE(h.window_titles().empty());
  EXPECT_EQ(h.calls_starting("kv_"), 0u);
  EXPECT_EQ(h.calls_starting("set_menus"), 0u);
  EXPECT_EQ(h.calls_starting("list_all_screens"), 0u);
  EXPECT_EQ(h.calls_starting("http_request"), 0u);
  const auto root = h.model().element(1);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->tag, "placeholder");
}

// The gate holds the screen list, so App stays suspended with no window until it opens.
TEST(AppTest, NoWindowBeforeTheScreensArriveThenTheEntryWindowCentred) {
  HarnessOptions options;
  options.hold_screens = std::make_shared<core::Gate>();
  auto gate = options.hold_screens;
  AppHarness h(std::move(options));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("list_all_screens") == 1; }));
  EXPECT_TRUE(h.window_titles().empty());
  EXPECT_GE(h.log_lines_starting("use_list_screens: no cached value, suspending"), 1u);
  gate->open();
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  const auto window = h.model().window_titled("Velmorant - Login");
  // Centred in the safe area 0, 25, 1440 × 875: (1440 − 400) / 2 = 520 and 25 + (875 − 600) / 2 =
  // 162.5.
  EXPECT_EQ(window->x, 520);
  EXPECT_EQ(window->y, 162.5);
  EXPECT_EQ(window->width, 400);
  EXPECT_EQ(window->height, 600);
  // The login window carries no window id; every window gets a close listener that starts the quit
  // task.
  EXPECT_EQ(window->window_id, std::nullopt);
  EXPECT_TRUE(h.model().has_listener(window->id, core::EventKind::close));
}

// The route turns home while the screens are still held, so the first window rendered is already
// Home.
TEST(AppTest, AStoredSessionFoundBeforeTheScreensShowsHomeFirst) {
  HarnessOptions options = with_stored(kStored);
  options.hold_screens = std::make_shared<core::Gate>();
  auto gate = options.hold_screens;
  AppHarness h(std::move(options));
  ASSERT_TRUE(h.wait_until(
      [&] { return h.log_lines_starting("startup: session found in KV, navigating to Home"); }));
  gate->open();
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  const auto home = h.model().window_titled("Velmorant - Home");
  // A 1200 × 800 window: (1440 − 1200) / 2 = 120 and 25 + (875 − 800) / 2 = 62.5.
  EXPECT_EQ(home->x, 120);
  EXPECT_EQ(home->y, 62.5);
  EXPECT_EQ(home->window_id, "home");
  // No other window was ever created.
  EXPECT_EQ(h.model().created_count("desktopnativewindow"), 1u);
}

// An extra field is accepted; a missing token, a repeated key or trailing text fails to read, logs
// the deser line and leaves the login route.
TEST(AppTest, StoredValueDecidesTheFirstScreen) {
  struct Case {
    std::string stored;
    const char* window;
    bool deser_line;
  };
  const Case cases[] = {
      {R"({"session":"x","auth_token":"t","extra":1})", "Velmorant - Home", false},
      {R"({"session":"x"})", "Velmorant - Login", true},
      {R"({"session":"x","auth_token":"t","session":"y"})", "Velmorant - Login", true},
      {R"({"session":"x","auth_token":"t"} x)", "Velmorant - Login", true},
  };
  for (const Case& c : cases) {
    AppHarness h(with_stored(c.stored));
    // The home screen reads the store again as soon as it is up.
    ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("kv_get") >= 1; })) << c.stored;
    ASSERT_TRUE(h.wait_for_window(c.window)) << c.stored;
    EXPECT_EQ(h.log_lines_starting("startup: KV session blob failed deser; treating as absent"),
              c.deser_line ? 1u : 0u)
        << c.stored;
    // A value that cannot be read stays stored.
    EXPECT_TRUE(h.shell().kv->contents().contains("auth_session"));
  }
}

// The failed get ends the start-up task on its first check, before any log line, and the route
// stays at the entry step.
TEST(AppTest, AStoreThatCannotBeReadLeavesTheEntryWindowWithoutALogLine) {
  HarnessOptions options = with_stored(kStored);
  auto prepare = options.prepare;
  options.prepare = [prepare](core::FakeShell& shell) {
    prepare(shell);
    shell.kv->get_ok.push(false);
  };
  AppHarness h(std::move(options));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("kv_get auth_session") == 1; }));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  EXPECT_EQ(h.log_lines_starting("startup: "), 0u);
  EXPECT_EQ(h.state().route, Route::login(LoginStep::Entry));
  // Nothing is retried or deleted: the value stays for the next start.
  EXPECT_EQ(h.calls_starting("kv_"), 1u);
  EXPECT_TRUE(h.shell().kv->contents().contains("auth_session"));
}

// Only the exact string "1" matches; a leading space, "01", "true", empty or unset all keep the
// session.
TEST(AppTest, OnlyTheExactResetValueDeletesTheStoredSession) {
  struct Case {
    const char* value;
    bool deletes;
  };
  const Case cases[] = {{"1", true},   {"true", false}, {" 1", false},
                        {"01", false}, {"", false},     {nullptr, false}};
  for (const Case& c : cases) {
    // Declared inside the loop, so each case's value is unset before the next harness starts.
    ResetVariable reset(c.value);
    AppHarness h(with_stored(kStored));
    const char* expected = c.deletes ? "Velmorant - Login" : "Velmorant - Home";
    ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("kv_get") >= 1; }));
    ASSERT_TRUE(h.wait_for_window(expected)) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(h.calls_starting("kv_delete auth_session"), c.deletes ? 1u : 0u);
    EXPECT_EQ(h.log_lines_starting("VELMORANT_RESET_STATE=1: clearing persisted session"),
              c.deletes ? 1u : 0u);
    EXPECT_EQ(h.shell().kv->contents().contains("auth_session"), !c.deletes);
  }
}

// Each login step is a new window element, not the old one retitled, and each is centred for its
// own size.
TEST(AppTest, NavigationMakesANewCentredWindowPerLoginStep) {
  AppHarness h;
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  std::vector<core::ElementId> ids{h.model().windows()[0].id};
  struct Step {
    const char* click;
    const char* title;
    double x, y;
  };
  // Scan is 600 × 800 ((1440 − 600) / 2 = 420); Input is 500 × 700, so 470 and 25 + (875 − 700) /
  // 2 = 112.5.
  const Step steps[] = {
      {"login-root-login", "Velmorant - Scan", 420, 62.5},
      {"login-scan-manual", "Velmorant - Input", 470, 112.5},
      {"login-input-back", "Velmorant - Scan", 420, 62.5},
      {"login-scan-back", "Velmorant - Login", 520, 162.5},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(h.click(s.click)) << s.click;
    ASSERT_TRUE(h.wait_for_window(s.title)) << s.click;
    const auto w = h.model().windows()[0];
    EXPECT_EQ(w.x, s.x) << s.title;
    EXPECT_EQ(w.y, s.y) << s.title;
    for (core::ElementId old : ids) EXPECT_NE(w.id, old) << "a new window element";
    ids.push_back(w.id);
  }
  // Each handler's log line appears once, since each step is clicked once.
  for (const char* line : {"on_login_to_scan", "on_type_manually", "on_input_back",
                           "on_scan_back"}) {
    EXPECT_EQ(h.log_lines_starting(line), 1u) << line;
  }
}

TEST(AppTest, OpeningTheProfileKeepsTheHomeWindow) {
  AppHarness h(with_stored(kStored));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  const core::ElementId home = h.model().windows()[0].id;
  for (bool open : {true, false}) {
    // The write is made as a screen would make it; Route::home(true) adds the profile window
    // without rebuilding the home window.
    h.write_state([open](UIState& s) { s.route = Route::home(open); });
    ASSERT_EQ(h.state().route, Route::home(open));
    // The profile window opens beside the home window, which stays as it was.
    ASSERT_TRUE(h.wait_until([&] { return h.model().windows().size() == (open ? 2u : 1u); }));
    EXPECT_EQ(h.model().windows()[0].id, home);
    if (open) {
      EXPECT_EQ(h.model().windows()[1].title, "Profile");
    }
  }
}

// Each close spawns its own quit task, so two closes make two quit calls; the window stays because
// nothing here removes it.
TEST(AppTest, EachCloseQuitsOnce) {
  AppHarness h;
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  ASSERT_TRUE(h.close("Velmorant - Login"));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("quit") == 1; }));
  ASSERT_TRUE(h.close("Velmorant - Login"));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("quit") == 2; }));
  EXPECT_EQ(h.window_titles(), (std::vector<std::string>{"Velmorant - Login"}))
      << "the core removes no window on close";
}

// The Started hook keeps the menu task to one start; the re-render caused by navigation does not
// send the menus again.
TEST(AppTest, TheMenuIsSentOnceInNormalMode) {
  AppHarness h;
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("set_menus") == 1; }));
  const auto menus = h.shell().presentation->menus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].first, core::PresentationGroup::appMenu);
  EXPECT_EQ(menus[0].second, app_menu());
  h.click("login-root-login");
  ASSERT_TRUE(h.wait_for_window("Velmorant - Scan"));
  EXPECT_EQ(h.calls_starting("set_menus"), 1u);
}

}  // namespace
}  // namespace app
