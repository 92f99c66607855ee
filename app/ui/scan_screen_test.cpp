// The scan screen on the fake shell: permission, camera choice, scanned texts and the login
// they start.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/auth/auth.h"
#include "app/testing/app_harness.h"
#include "app/ui/screens/login_scan_screen.h"
#include "core/capabilities/timer_runtime.h"
#include "lib/async/block_on.h"
#include "lib/async/clock.h"
#include "lib/async/oneshot.h"
#include "lib/async/task.h"

namespace app {
namespace {

using std::chrono::milliseconds;
using core::CameraDeviceInfo;
using core::CameraPermissionStatus;
using testing::AppHarness;
using testing::HarnessOptions;
using testing::kCode;
using testing::answer;

// The exact pairing URL. Each invalid text in the first test is built by changing it slightly.
const std::string kPairing = "velmorant://pair?session=" + kCode;
const std::vector<CameraDeviceInfo> kOneCamera = {{"cam-1", "FaceTime HD Camera"}};
const std::vector<CameraDeviceInfo> kTwoCameras = {{"cam-1", "FaceTime HD Camera"},
                                                   {"cam-2", "Desk View"}};

// A harness whose shell answers the permission with `status` and lists `cameras`.
HarnessOptions with_cameras(CameraPermissionStatus status, std::vector<CameraDeviceInfo> cameras,
                            std::optional<std::string> main = std::nullopt) {
  // prepare captures its arguments by value, so it outlives this call. It sets the fake shell's
  // defaults before the app starts; with main left as nullopt, the shell reports no main camera.
  HarnessOptions options;
  options.prepare = [=](core::FakeShell& shell) {
    shell.camera_permission->status.set_default(status);
    shell.camera_enumeration->cameras.set_default(cameras);
    shell.camera_enumeration->main_id.set_default(main);
  };
  return options;
}

// The ASSERTs here leave only this helper on failure, so the calling test goes on running after a
// failed navigation.
void go_to_scan(AppHarness& h) {
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  ASSERT_TRUE(h.click("login-root-login"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Scan"));
}

bool camera_shown(AppHarness& h) { return h.shown_with_tag("nativecamera").size() == 1; }

// The attribute of the first shown element of the tag, as the shell last received it.
template <class Command>
std::optional<typename Command::ValueType> attribute_of(AppHarness& h, const std::string& tag) {
  const auto ids = h.shown_with_tag(tag);
  if (ids.empty()) return std::nullopt;
  const auto element = h.model().element(ids.front());
  if (!element) return std::nullopt;
  const auto it = element->attributes.find(Command::kind);
  if (it == element->attributes.end()) return std::nullopt;
  return std::get<Command>(it->second.value).value;
}

// The invalid-scan message is shown as the label of a nativebutton, so that is where it is looked
// for.
std::optional<std::string> message_shown(AppHarness& h) {
  for (const auto id : h.shown_with_tag("nativebutton")) {
    const auto label = h.model().label(id);
    if (label == std::string(kInvalidScanMessage)) return label;
  }
  return std::nullopt;
}

TEST(LoginScanScreenTest, OnlyAnExactPairingUrlStartsALogin) {
  std::string upper = kPairing;
  // The copy differs from kPairing in one character only. The list also has a trailing newline, a
  // truncated URL, a different path and a leading space.
  upper[40] = 'A';
  const std::string invalid[] = {upper, kPairing + "\n", kPairing.substr(0, 88),
                                 "velmorant://join?session=" + kCode, " " + kPairing};
  AppHarness h(with_cameras(CameraPermissionStatus::granted, kOneCamera));
  go_to_scan(h);
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h); }));
  for (const auto& text : invalid) {
    // Clearing the error first makes the wait below see a message set by this report, not one left
    // by the previous text.
    h.write_state([](UIState& s) { s.scan_error.reset(); });
    ASSERT_TRUE(h.qr_detected(text));
    ASSERT_TRUE(h.wait_until([&] { return message_shown(h).has_value(); })) << text;
    EXPECT_EQ(h.state().scan_error, std::string(kInvalidScanMessage));
    EXPECT_FALSE(h.state().scan_login_in_flight);
  }
  EXPECT_EQ(kInvalidScanMessage.size(), 78u);
  EXPECT_EQ(h.calls_starting("http_request"), 0u);

  // The service does not answer yet: the login stays in flight.
  const core::ElementId camera = h.shown_with_tag("nativecamera").front();
  ASSERT_TRUE(h.qr_detected(kPairing));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("http_request") == 1; }));
  EXPECT_TRUE(h.state().scan_login_in_flight);
  ASSERT_TRUE(h.wait_until([&] { return !camera_shown(h) && !message_shown(h); }))
      << "an empty box in place of the camera, the message cleared";
  const auto requests = h.shell().http->requests();
  // The login body carries only the session taken from the scanned URL.
  EXPECT_EQ(std::string(requests[0].body.begin(), requests[0].body.end()),
            R"({"session":")" + kCode + R"("})");

  // Reports that were under way when the camera went: valid or not, both are ignored.
  h.core().send_event(core::ShellEvent::QrDetected{camera, kPairing});
  h.core().send_event(core::ShellEvent::QrDetected{camera, "nonsense"});
  EXPECT_FALSE(h.state().scan_error.has_value());
  EXPECT_EQ(h.calls_starting("http_request"), 1u);

  // Answers the first pending request with a token. The login then stores auth_session and opens
  // Home with the profile closed.
  h.shell().http->complete(0, answer(200, R"({"auth_token":"tok"})"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  EXPECT_EQ(h.state().route, Route::home(false));
  EXPECT_FALSE(h.state().scan_login_in_flight);
  EXPECT_EQ(h.shell().kv->contents().count("auth_session"), 1u);
  // Neither the code nor a scanned text may reach the log.
  for (const auto& m : h.log().messages()) {
    EXPECT_EQ(m.find(kCode), std::string::npos) << m;
    EXPECT_EQ(m.find("nonsense"), std::string::npos) << m;
  }
}

TEST(LoginScanScreenTest, ARejectedLoginBringsTheCameraBackOnTheScanScreen) {
  AppHarness h(with_cameras(CameraPermissionStatus::granted, kOneCamera));
  go_to_scan(h);
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h); }));
  // answer_inline answers the next request at once, here with a 401. The failure dialog must be
  // answered before the camera comes back.
  h.shell().http->answer_inline(answer(401, "{}"));
  ASSERT_TRUE(h.qr_detected(kPairing));
  ASSERT_TRUE(h.wait_until([&] { return h.dialogs().size() == 1; }));
  EXPECT_EQ(h.dialogs()[0].title, "Login failed");
  h.answer_dialog(0);
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h); }));
  EXPECT_FALSE(h.state().scan_login_in_flight);
  EXPECT_EQ(h.state().route, Route::login(LoginStep::Scan));
  EXPECT_EQ(h.window_titles(), (std::vector<std::string>{"Velmorant - Scan"}));
  // A rejected login stores no session.
  EXPECT_EQ(h.shell().kv->contents().count("auth_session"), 0u);
}

TEST(LoginScanScreenTest, LeavingMidLoginLeavesNoStuckFlag) {
  AppHarness h(with_cameras(CameraPermissionStatus::granted, kOneCamera));
  go_to_scan(h);
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h); }));
  // This first request is left pending for the whole test.
  ASSERT_TRUE(h.qr_detected(kPairing));  // never answered
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("http_request") == 1; }));
  EXPECT_FALSE(camera_shown(h));
  ASSERT_TRUE(h.click("login-scan-back"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  // Leaving the screen clears the flag even though the request is still unanswered.
  EXPECT_FALSE(h.state().scan_login_in_flight);
  ASSERT_TRUE(h.click("login-root-login"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Scan"));
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h); }));
  h.shell().http->answer_inline(answer(200, R"({"auth_token":"tok"})"));
  ASSERT_TRUE(h.qr_detected(kPairing));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  // Two logins, the one left behind and the one that signed in (the home screen's notes engine
  // may already have asked for the note as well).
  const auto requests = h.shell().http->requests();
  // Requests are counted by URL suffix, since the home screen may add requests of its own after
  // signing in.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return r.url.ends_with("/macos/auth/login"); }),
            2);
}

TEST(LoginScanScreenTest, TheSelectOffersTheListedCamerasAndTakesOnlyThose) {
  struct Case {
    std::vector<CameraDeviceInfo> cameras;
    std::optional<std::string> main;
    std::string selected;
    bool disabled;
  };
  // With one camera the select is disabled. A listed main camera is chosen. An unlisted main falls
  // back to the first listed camera.
  const Case cases[] = {
      {kOneCamera, std::nullopt, "cam-1", true},
      {kTwoCameras, "cam-2", "cam-2", false},
      {kTwoCameras, "unlisted", "cam-1", false},
  };
  for (const auto& c : cases) {
    AppHarness h(with_cameras(CameraPermissionStatus::granted, c.cameras, c.main));
    go_to_scan(h);
    using C = core::RenderCommand;
    ASSERT_TRUE(h.wait_until([&] {
      return attribute_of<C::AttributeNativeCameraDeviceId>(h, "nativecamera") == c.selected;
    }));
    EXPECT_EQ(attribute_of<C::AttributeNativeSelectDisabled>(h, "nativeselect"), c.disabled);
    EXPECT_EQ(attribute_of<C::AttributeNativeSelectValue>(h, "nativeselect"), c.selected);
    EXPECT_EQ(attribute_of<C::AttributeNativeCameraDeviceId>(h, "nativecamera"), c.selected);
    EXPECT_EQ(attribute_of<C::AttributeNativeSelectOptions>(h, "nativeselect"),
              c.cameras.size() == 1
                  ? R"([{"value":"cam-1","label":"FaceTime HD Camera"}])"
                  : R"([{"value":"cam-1","label":"FaceTime HD Camera"},)"
                    R"({"value":"cam-2","label":"Desk View"}])");

    // An unlisted id and a case-changed id are both ignored. The later checks of
    // selected_camera_id show the selection unchanged by them.
    ASSERT_TRUE(h.change("cam-9"));
    ASSERT_TRUE(h.change("CAM-1"));
    // The camera not selected, used only when two are listed.
    const std::string other = c.selected == "cam-1" ? "cam-2" : "cam-1";
    if (c.cameras.size() > 1) {
      ASSERT_TRUE(h.change(other));
      ASSERT_TRUE(h.wait_until([&] {
        return attribute_of<C::AttributeNativeCameraDeviceId>(h, "nativecamera") == other;
      }));
      EXPECT_EQ(h.state().selected_camera_id, other);
    } else {
      EXPECT_EQ(h.state().selected_camera_id, c.selected);
    }
  }
}

TEST(LoginScanScreenTest, PermissionDecidesWhatIsShown) {
  struct Case {
    const char* what;
    CameraPermissionStatus status;
    // access is used only when the status is notYetAsked, since only then is request_access
    // expected.
    CameraPermissionStatus access;  // the answer when asked
    CameraPermissionStatus shown;
    bool asked;
  };
  const Case cases[] = {
      {"denied", CameraPermissionStatus::denied, CameraPermissionStatus::granted,
       CameraPermissionStatus::denied, false},
      {"not yet asked, then denied", CameraPermissionStatus::notYetAsked,
       CameraPermissionStatus::denied, CameraPermissionStatus::denied, true},
      {"not yet asked, then granted", CameraPermissionStatus::notYetAsked,
       CameraPermissionStatus::granted, CameraPermissionStatus::granted, true},
      {"no camera", CameraPermissionStatus::noCamera, CameraPermissionStatus::granted,
       CameraPermissionStatus::noCamera, false},
  };
  for (const auto& c : cases) {
    HarnessOptions options = with_cameras(c.status, kOneCamera);
    // The first prepare is kept so the new one can run it and then add the access answer.
    // Capturing c by reference holds because the harness lives within this iteration.
    auto prepare = options.prepare;
    options.prepare = [&](core::FakeShell& shell) {
      prepare(shell);
      shell.camera_permission->access.set_default(c.access);
    };
    AppHarness h(options);
    go_to_scan(h);
    ASSERT_TRUE(h.wait_until([&] { return h.state().camera_permission == c.shown; })) << c.what;
    ASSERT_TRUE(h.wait_until([&] {
      // The device-list listener is switched on once in every case, whatever the permission.
      return h.calls_starting("manage_device_list_listener true") == 1;
    })) << c.what;
    EXPECT_EQ(h.calls_starting("request_access"), c.asked ? 1u : 0u) << c.what;
    const bool granted = c.shown == CameraPermissionStatus::granted;
    ASSERT_TRUE(h.wait_until([&] { return camera_shown(h) == granted; })) << c.what;
    // The settings button exists only for denied. Clicking it calls open_settings and does not
    // change the permission in the state.
    const std::size_t settings = c.shown == CameraPermissionStatus::denied ? 1 : 0;
    ASSERT_TRUE(h.wait_until([&] { return h.find("login-scan-open-settings").size() == settings; }))
        << c.what;
    if (c.shown == CameraPermissionStatus::denied) {
      EXPECT_EQ(h.label("login-scan-open-settings"), "Open Settings");
      ASSERT_TRUE(h.click("login-scan-open-settings"));
      ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("open_settings") == 1; }));
      EXPECT_EQ(h.state().camera_permission, CameraPermissionStatus::denied);
    }
    // The typed-code path is always there.
    EXPECT_EQ(h.label("login-scan-manual"), "Enter code manually");
  }
}

TEST(LoginScanScreenTest, GrantedWithoutACameraStaysNoCameraUntilTheNextVisit) {
  // Permission is granted but the list is empty, so the state turns to noCamera after a single
  // listing and no camera is selected.
  HarnessOptions options = with_cameras(CameraPermissionStatus::granted, {});
  AppHarness h(options);
  go_to_scan(h);
  ASSERT_TRUE(h.wait_until([&] {
    return h.state().camera_permission == CameraPermissionStatus::noCamera;
  }));
  EXPECT_EQ(h.calls_starting("list_cameras"), 1u);
  EXPECT_FALSE(h.state().selected_camera_id.has_value());
  // A camera is plugged in: the list is not read again while noCamera stands.
  h.shell().camera_enumeration->cameras.set_default(kOneCamera);
  h.camera_device_list_changed();
  // An empty write gives the screen one more state change to react to; it still stays noCamera and
  // lists nothing.
  h.write_state([](UIState&) {});
  EXPECT_EQ(h.state().camera_permission, CameraPermissionStatus::noCamera);
  EXPECT_FALSE(camera_shown(h));
  // The next visit asks again.
  ASSERT_TRUE(h.click("login-scan-back"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  ASSERT_TRUE(h.click("login-root-login"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Scan"));
  // The new visit lists again and selects the camera now plugged in.
  ASSERT_TRUE(h.wait_until([&] { return h.state().selected_camera_id == "cam-1"; }));
  EXPECT_TRUE(camera_shown(h));
}

TEST(LoginScanScreenTest, TheCameraListFollowsDeviceChangesAndPermissionOnly) {
  // list_cameras is counted at each step: 1 at start, still 1 after other state writes, 2 and 3
  // after device changes, 4 after a permission change.
  AppHarness h(with_cameras(CameraPermissionStatus::granted, kOneCamera));
  go_to_scan(h);
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h); }));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("list_cameras") == 1; }));
  // Other writes of the state: invalid scans rewrite the message again and again.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(h.qr_detected("not a pairing code"));
    h.write_state([](UIState& s) { s.code_input += "x"; });
  }
  ASSERT_TRUE(h.wait_until([&] { return message_shown(h).has_value(); }));
  EXPECT_EQ(h.calls_starting("list_cameras"), 1u);

  // A second camera arrives and the first, selected one stays selected.
  h.shell().camera_enumeration->cameras.set_default(kTwoCameras);
  h.camera_device_list_changed();
  ASSERT_TRUE(h.wait_until([&] { return h.state().camera_devices == kTwoCameras; }));
  EXPECT_EQ(h.calls_starting("list_cameras"), 2u);
  EXPECT_EQ(h.state().selected_camera_id, "cam-1");

  // The selected camera is unplugged: the main camera is taken.
  h.shell().camera_enumeration->cameras.set_default({kTwoCameras[1]});
  h.camera_device_list_changed();
  ASSERT_TRUE(h.wait_until([&] { return h.state().selected_camera_id == "cam-2"; }));
  EXPECT_EQ(h.calls_starting("list_cameras"), 3u);

  // A change of permission runs it again (and ends it at once when not granted).
  h.write_state([](UIState& s) { s.camera_permission = CameraPermissionStatus::denied; });
  h.write_state([](UIState& s) { s.camera_permission = CameraPermissionStatus::granted; });
  // Four listings in all show that the denied run listed nothing.
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("list_cameras") == 4; }));
}

// The message's lifetime, on the tree's own timer runtime whose timers read a manual clock.
class ScanMessageTimerTest : public ::testing::Test {
 protected:
  // The harness uses the fixture's timer runtime, so the screen's timers read clock_ and move only
  // through advance.
  HarnessOptions options() {
    HarnessOptions o = with_cameras(CameraPermissionStatus::granted, kOneCamera);
    o.timer_runtime = timers_;
    return o;
  }
  // Moves the time once at least `pending` timers are set, then waits until what the timers
  // woke has run: the timer runtime's tasks, then the screen's (the core settles).
  void advance(AppHarness& h, milliseconds by, std::size_t pending) {
    // Waiting for `pending` timers keeps the clock from moving before the screen has set its
    // timer, which would leave that timer due later.
    ASSERT_TRUE(clock_.wait_for_timers(pending));
    clock_.advance(by);
    // Its one worker runs ready tasks in turn: a task spawned now runs after the woken ones.
    auto [tx, rx] = async::oneshot<bool>();
    timers_->spawn([](async::OneshotSender<bool> done) -> async::Task<void> {
      done.send(true);
      co_return;
    }(std::move(tx)));
    ASSERT_TRUE(async::block_on(std::move(rx)).ok());
    // The screen's reaction to what the timers woke is run to completion before the test looks at
    // the state.
    ASSERT_TRUE(h.core().settle());
  }
  bool message_in_state(AppHarness& h) {
    return h.state().scan_error == std::string(kInvalidScanMessage);
  }

  async::ManualClock clock_;
  // Declared after clock_ so that it is built after the clock it is given.
  std::shared_ptr<core::TimerRuntime> timers_ = std::make_shared<core::TimerRuntime>(clock_);
};

TEST_F(ScanMessageTimerTest, TheMessageGoesTwoAndAHalfSecondsAfterTheReportThatSetIt) {
  AppHarness h(options());
  go_to_scan(h);
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h); }));
  ASSERT_TRUE(h.qr_detected("not a pairing code"));
  ASSERT_TRUE(h.wait_until([&] { return message_shown(h).has_value(); }));

  // The timer is due at 2500 ms: 2499 ms keep the message, and one more clears it.
  advance(h, milliseconds(2499), 1);
  EXPECT_TRUE(message_in_state(h));
  EXPECT_TRUE(message_shown(h).has_value()) << "not before its time";
  advance(h, milliseconds(1), 1);
  EXPECT_FALSE(h.state().scan_error.has_value());
  EXPECT_FALSE(message_shown(h).has_value());
  EXPECT_TRUE(camera_shown(h)) << "scanning goes on";
}

TEST_F(ScanMessageTimerTest, EachReportSetsTheMessageAgainAndStartsATimerOfItsOwn) {
  AppHarness h(options());
  go_to_scan(h);
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h); }));
  // Timers fall due at 2500 ms for the first report, 3500 ms for the second and 5000 ms for the
  // third.
  ASSERT_TRUE(h.qr_detected("first"));  // at 0 ms
  ASSERT_TRUE(h.wait_until([&] { return message_in_state(h); }));
  advance(h, milliseconds(1000), 1);
  ASSERT_TRUE(h.qr_detected("second"));  // at 1000 ms
  ASSERT_TRUE(h.wait_until([&] { return message_in_state(h); }));
  // The first report's timer clears it, though a later report set it again meanwhile.
  advance(h, milliseconds(1500), 2);
  EXPECT_FALSE(h.state().scan_error.has_value());
  EXPECT_FALSE(message_shown(h).has_value());

  ASSERT_TRUE(h.qr_detected("third"));  // at 2500 ms
  ASSERT_TRUE(h.wait_until([&] { return message_shown(h).has_value(); }));
  // At 3499 ms the second and third timers are still pending. The second falls due 1 ms later; the
  // third comes at 5000 ms with nothing left to clear.
  advance(h, milliseconds(999), 2);
  EXPECT_TRUE(message_in_state(h));
  advance(h, milliseconds(1), 2);  // the second report's timer
  EXPECT_FALSE(h.state().scan_error.has_value());
  advance(h, milliseconds(1500), 1);  // the third's finds nothing to clear
  EXPECT_FALSE(h.state().scan_error.has_value());
  EXPECT_FALSE(message_shown(h).has_value());
}

TEST_F(ScanMessageTimerTest, LeavingBeforeTheTimerKeepsTheMessageForTheNextVisit) {
  AppHarness h(options());
  go_to_scan(h);
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h); }));
  ASSERT_TRUE(h.qr_detected("not a pairing code"));
  ASSERT_TRUE(h.wait_until([&] { return message_shown(h).has_value(); }));
  ASSERT_TRUE(h.click("login-scan-back"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  // The timer runs to its end; its signal finds no one to clear the message.
  advance(h, milliseconds(2500), 1);
  EXPECT_TRUE(message_in_state(h));

  ASSERT_TRUE(h.click("login-root-login"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Scan"));
  ASSERT_TRUE(h.wait_until([&] { return camera_shown(h) && message_shown(h).has_value(); }));
  // A later report's timer clears it.
  ASSERT_TRUE(h.qr_detected("not a pairing code"));
  // The new report's own timer, due 2500 ms after it, clears the message.
  advance(h, milliseconds(2500), 1);
  EXPECT_FALSE(h.state().scan_error.has_value());
  EXPECT_FALSE(message_shown(h).has_value());
}

}  // namespace
}  // namespace app
