// The profile page on the fake shell, on a host that shows it the way the home screen does: in
// a window, with the session from the state.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/notes/wall_clock.h"
#include "app/pairing/pairing_qr.h"
#include "app/testing/app_harness.h"
#include "app/ui/screens/profile_page.h"
#include "lib/async/clock.h"
#include "lib/async/runtime.h"
#include "lib/reactive/hooks.h"

namespace app {
namespace {

using testing::AppHarness;
using testing::HarnessOptions;
using testing::kCode;

// Hosts ProfilePage as the home screen does. The UI state signal is made once by use_hook and
// provided as a context. It is also handed to state_tap so that the harness's write_state and
// state() act on it. The page is mounted only while the route is Route::home(true); any other
// route puts a placeholder in its place, which unmounts the page.
reactive::Node ProfileHost(const AppOptions& options) {
  auto& state = reactive::use_hook([] { return UIStateSignal(UIState{}); });
  reactive::provide_context(state);
  if (options.state_tap) options.state_tap->signal = state;
  const UIState& now = state.read();
  return reactive::el(
      "desktopnativeroot", {},
      {reactive::el("desktopnativewindow", {reactive::static_attr("title", "Velmorant - Profile")},
                    {now.route == Route::home(true)
                         ? reactive::component(&ProfilePage, now.session_code)
                         : reactive::placeholder()})});
}

// Only the root is replaced; every other harness option keeps its default.
HarnessOptions on_host() {
  HarnessOptions options;
  options.root = &ProfileHost;
  return options;
}

// copy_status is reset to 0 with the session and the route, so each opening starts without the
// status of an earlier copy.
void open_with(AppHarness& h, const std::string& session) {
  h.write_state([&](UIState& s) {
    s.session_code = session;
    s.copy_status = 0;
    s.route = Route::home(true);
  });
}

// Gives nullopt unless exactly one nativesvg element is shown and it carries the svg attribute.
// Otherwise it gives the svg text as the shell's model last received it.
std::optional<std::string> svg_shown(AppHarness& h) {
  const auto ids = h.shown_with_tag("nativesvg");
  if (ids.size() != 1) return std::nullopt;
  const auto element = h.model().element(ids.front());
  using C = core::RenderCommand;
  const auto it = element->attributes.find(C::AttributeNativeSvgSvg::kind);
  if (it == element->attributes.end()) return std::nullopt;
  return std::get<C::AttributeNativeSvgSvg>(it->second.value).value;
}

TEST(ProfilePageTest, TheCodeIsShownAsQrAndAsTextUnlessBlank) {
  struct Case {
    const char* what;
    std::string session;
    bool code_shown;
    bool encoded;  // false: the empty "svg", drawn as nothing
  };
  // The 3000-character session still shows its code as text, but the page sends an empty svg.
  // Blank and white-space-only sessions hide the code, the copy button and the status, yet still
  // show a QR code of their payload.
  const Case cases[] = {
      {"a session made here", kCode, true, true},
      {"a trailing space is kept", kCode + " ", true, true},
      {"too long for a QR code", std::string(3000, 'a'), true, false},
      {"empty", "", false, true},
      {"white space only", " \t\u3000", false, true},
  };
  AppHarness h(on_host());
  for (const auto& c : cases) {
    open_with(h, c.session);
    const std::string expected_svg =
        c.encoded ? pairing::pairing_qr_svg(pairing::pairing_payload(c.session)).value() : "";
    ASSERT_TRUE(h.wait_until([&] { return svg_shown(h) == expected_svg; })) << c.what;
    EXPECT_EQ(h.find("profile-pairing-code").size(), c.code_shown ? 1u : 0u) << c.what;
    EXPECT_EQ(h.find("profile-copy-button").size(), c.code_shown ? 1u : 0u) << c.what;
    EXPECT_EQ(h.find("profile-copy-status").size(), c.code_shown ? 1u : 0u) << c.what;
    if (c.code_shown) {
      EXPECT_EQ(h.value("profile-pairing-code"), c.session) << c.what;
      EXPECT_EQ(h.label("profile-copy-button"), "Copy code");
      EXPECT_EQ(h.value("profile-copy-status"), "");
    }
    // Routing away unmounts the page. Waiting until no nativesvg remains makes the next case mount
    // the page afresh instead of updating the previous one.
    h.write_state([](UIState& s) { s.route = Route::home(false); });
    ASSERT_TRUE(h.wait_until([&] { return h.shown_with_tag("nativesvg").empty(); }));
  }
}

TEST(ProfilePageTest, CopyShowsTheResultOfEachCopy) {
  AppHarness h(on_host());
  const std::string session = kCode + " ";
  open_with(h, session);
  ASSERT_TRUE(h.wait_until([&] { return !h.find("profile-copy-button").empty(); }));
  // Each push queues the answer for one later clipboard write, taken in order: the three clicks
  // see true, false, true.
  h.shell().clipboard->accepts.push(true);
  h.shell().clipboard->accepts.push(false);
  h.shell().clipboard->accepts.push(true);
  const char* expected[] = {"Copied to clipboard", "Copy failed", "Copied to clipboard"};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(h.click("profile-copy-button"));
    // The wait also counts clipboard_write_text calls. Without that, the third click could pass on
    // the "Copied to clipboard" left by the first.
    ASSERT_TRUE(h.wait_until([&] {
      return h.calls_starting("clipboard_write_text") == i + 1 &&
             h.value("profile-copy-status") == expected[i];
    })) << i;
  }
  // The prefix ends with the session's trailing space, so only writes of the untrimmed session
  // text are counted.
  EXPECT_EQ(h.calls_starting("clipboard_write_text " + session), 3u) << "copied untrimmed";
  // The last of the three copies succeeded, which leaves status 1; a failed copy leaves 2.
  EXPECT_EQ(h.state().copy_status, 1);
  // Closing keeps the status; it is cleared when the window opens again.
  h.write_state([](UIState& s) { s.route = Route::home(false); });
  EXPECT_EQ(h.state().copy_status, 1);
  // No log line may contain the session code.
  for (const auto& m : h.log().messages()) EXPECT_EQ(m.find(kCode), std::string::npos) << m;
}

// The page where the program shows it: the profile window over the home screen of the whole
// application, opened by the toolbar item and closed by the window.
TEST(ProfilePageTest, ClosingKeepsTheCopyStatusAndOpeningAgainClearsIt) {
  // This test runs the whole application rather than ProfileHost. It gives the app its own notes
  // runtime and monotonic clock on a manual clock, and a wall clock that follows that clock from a
  // fixed start.
  async::ManualClock clock;
  notes::FollowingWallClock wall{clock, std::chrono::system_clock::time_point(
                                            std::chrono::seconds(1767225600))};
  async::Runtime notes_runtime = async::Runtime::create("notes-test", clock).value();
  HarnessOptions options;
  options.app.notes_runtime = &notes_runtime;
  options.app.monotonic_clock = &clock;
  options.app.wall_clock = &wall;
  // A stored auth_session put in before the app starts makes it open on Home, signed in with kCode
  // as its session.
  options.prepare = [](core::FakeShell& shell) {
    const std::string stored = R"({"session":")" + kCode + R"(","auth_token":"tok"})";
    shell.kv->put("auth_session", core::Bytes(stored.begin(), stored.end()));
  };
  AppHarness h(options);
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  // The copy status element is shown only for a non-blank code, so its appearance marks the page
  // as mounted with the stored session.
  auto open_profile = [&] {
    return h.activate("home-profile") &&
           h.wait_until([&] { return h.find("profile-copy-status").size() == 1; });
  };
  // Closed by its title. The wait ends only when Home is the sole window left.
  auto close_profile = [&] {
    return h.close("Profile") &&
           h.wait_until([&] { return h.window_titles() == std::vector<std::string>{
                                         "Velmorant - Home"}; });
  };

  ASSERT_TRUE(open_profile());
  EXPECT_EQ(h.value("profile-pairing-code"), kCode);
  EXPECT_EQ(svg_shown(h), pairing::pairing_qr_svg(pairing::pairing_payload(kCode)).value());
  ASSERT_TRUE(h.click("profile-copy-button"));
  ASSERT_TRUE(h.wait_until([&] { return h.value("profile-copy-status") == "Copied to clipboard"; }));
  EXPECT_EQ(h.shell().clipboard->text(), kCode);

  // Closed: the status stays in the state, though nothing shows it.
  ASSERT_TRUE(close_profile());
  EXPECT_EQ(h.state().copy_status, 1);
  EXPECT_EQ(h.state().route, Route::home(false));
  // Opened again: cleared.
  ASSERT_TRUE(open_profile());
  EXPECT_EQ(h.value("profile-copy-status"), "");
  EXPECT_EQ(h.state().copy_status, 0);

  // A failed copy is cleared the same way.
  h.shell().clipboard->accepts.push(false);
  ASSERT_TRUE(h.click("profile-copy-button"));
  ASSERT_TRUE(h.wait_until([&] { return h.value("profile-copy-status") == "Copy failed"; }));
  ASSERT_TRUE(close_profile());
  EXPECT_EQ(h.state().copy_status, 2);
  ASSERT_TRUE(open_profile());
  EXPECT_EQ(h.value("profile-copy-status"), "");
  // No quit call is expected from closing the profile window.
  EXPECT_EQ(h.calls_starting("quit"), 0u) << "closing the profile window quits nothing";
}

}  // namespace
}  // namespace app
