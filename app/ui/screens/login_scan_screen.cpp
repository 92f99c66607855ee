#include "app/ui/screens/login_scan_screen.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/auth/auth.h"
#include "app/pairing/camera_choice.h"
#include "app/pairing/pairing_qr.h"
#include "app/ui/app_options.h"
#include "app/ui/styles.h"
#include "app/ui/ui_state.h"
#include "core/boundary/log.h"
#include "core/capabilities/capabilities.h"
#include "core/capabilities/timer_runtime.h"
#include "core/hooks/desktop/device_signals.h"
#include "lib/async/oneshot.h"
#include "lib/async/timers.h"
#include "lib/reactive/hooks.h"

namespace app {
namespace {

using core::CameraPermissionStatus;

flexbox::Style grow(float factor) {
  flexbox::Style s;
  s.flex_grow = factor;
  return s;
}

flexbox::Style content_style() {
  flexbox::Style s;
  s.flex_direction = flexbox::FlexDirection::Column;
  s.row_gap = 8;
  s.width = flexbox::Length::percent(100);
  s.align_items = flexbox::AlignItems::Center;
  s.justify_content = flexbox::JustifyContent::Center;
  return s;
}

// 280 wide, centred across the content column: the camera box is 280 high, the select and
// the wide buttons 36.
flexbox::Style centred_box_style(float height) {
  flexbox::Style s;
  s.width = flexbox::Length::points(280);
  s.height = flexbox::Length::points(height);
  s.align_self = flexbox::AlignSelf::Center;
  return s;
}

reactive::Node camera_box() {
  return reactive::el("nativeview", {layout(centred_box_style(280))});
}

// ---- Tasks ----

// Asks for the permission once per visit; a failure counts as denied.
async::Task<void> scan_permission_task(
    UIStateSignal state, std::shared_ptr<core::CameraPermissionCapability> permission) {
  const auto current = co_await permission->current_status();
  const auto status = current.ok() ? current.value() : CameraPermissionStatus::denied;
  state.update([status](UIState& s) { s.camera_permission = status; });
  if (status != CameraPermissionStatus::notYetAsked) co_return;
  const auto answer = co_await permission->request_access();
  const auto answered = answer.ok() ? answer.value() : CameraPermissionStatus::denied;
  state.update([answered](UIState& s) { s.camera_permission = answered; });
}

async::Task<void> device_list_listener_task(
    std::shared_ptr<core::CameraEnumerationCapability> cameras) {
  // Success or failure, there is nothing to do about it: the list is read anyway.
  (void)co_await cameras->manage_device_list_listener(true);
}

// One run of the camera list. It reads the device counter and the permission before its
// first await, which is what makes the resource run again when either changes.
async::Task<bool> camera_list_run(UIStateSignal state,
                                  reactive::Memo<CameraPermissionStatus> permission,
                                  std::shared_ptr<core::CameraEnumerationCapability> cameras) {
  (void)core::CAMERA_DEVICES_BUMP.read();
  if (permission.read() != CameraPermissionStatus::granted) co_return false;
  auto listed = co_await cameras->list_cameras();
  std::vector<core::CameraDeviceInfo> devices;
  if (listed.ok()) devices = std::move(listed).value();
  auto main = co_await cameras->main_camera_id();
  std::optional<std::string> main_id;
  if (main.ok()) main_id = std::move(main).value();
  // Another task may have changed these during the awaits.
  const UIState& now = state.peek();
  pairing::CameraChoice choice = pairing::choose_camera(
      now.camera_permission, now.selected_camera_id, std::move(devices), main_id);
  state.update([&choice](UIState& s) {
    s.camera_devices = std::move(choice.cameras);
    s.camera_permission = choice.permission;
    s.selected_camera_id = std::move(choice.selected);
  });
  co_return true;
}

async::Task<void> scan_error_timer(async::OneshotSender<bool> fire) {
  co_await async::sleep_for(kScanErrorLifetime);
  // The screen may be gone; then nobody receives it.
  (void)fire.send(true);
}

// Clears the message when its timer fires, whatever message is shown by then; nothing when
// the timer is dropped without firing.
async::Task<void> scan_error_reset(UIStateSignal state, async::OneshotReceiver<bool> fired) {
  auto got = co_await std::move(fired);
  if (!got.ok()) co_return;
  state.update([](UIState& s) { s.scan_error.reset(); });
}

async::Task<void> scan_login_task(UIStateSignal state, std::string base_url, std::string session,
                                  std::shared_ptr<core::HttpCapability> http,
                                  std::shared_ptr<core::KvStoreCapability> kv,
                                  std::shared_ptr<core::PresentationDispatcher> presentation) {
  std::optional<auth::AuthSession> stored =
      co_await auth::login(std::move(base_url), std::move(session), http, kv, presentation);
  state.update([](UIState& s) { s.scan_login_in_flight = false; });
  if (stored) state.update([](UIState& s) { s.route = Route::home(false); });
}

async::Task<void> open_settings_task(std::shared_ptr<core::CameraPermissionCapability> permission) {
  (void)co_await permission->open_settings();
}


// ---- Listeners ----

reactive::Listener on_qr_detected(UIStateSignal state) {
  return [state](reactive::Event& event) {
    // Every code is ignored while a scanned login runs.
    if (state.peek().scan_login_in_flight) return;
    const std::optional<std::string_view> session = pairing::scanned_session(event.text());
    if (!session) {
      state.update([](UIState& s) { s.scan_error = std::string(kInvalidScanMessage); });
      auto [fire, fired] = async::oneshot<bool>();
      // The tree's own timer runtime: a test's core runs it on a manual clock.
      core::current_timer_runtime().spawn(scan_error_timer(std::move(fire)));
      reactive::spawn(scan_error_reset(state, std::move(fired)));
      return;
    }
    std::string code(*session);
    state.update([](UIState& s) { s.scan_login_in_flight = true; });
    state.update([](UIState& s) { s.scan_error.reset(); });
    reactive::spawn(scan_login_task(
        state, reactive::consume_context<AppOptions>().service_base_url, std::move(code),
        reactive::consume_context<std::shared_ptr<core::HttpCapability>>(),
        reactive::consume_context<std::shared_ptr<core::KvStoreCapability>>(),
        reactive::consume_context<std::shared_ptr<core::PresentationDispatcher>>()));
  };
}

reactive::Listener on_camera_change(UIStateSignal state) {
  return [state](reactive::Event& event) {
    const std::string& value = event.text();
    const auto& listed = state.peek().camera_devices;
    const bool known = std::any_of(listed.begin(), listed.end(),
                                   [&](const core::CameraDeviceInfo& c) { return c.id == value; });
    if (!known) return;
    state.update([&value](UIState& s) { s.selected_camera_id = value; });
  };
}

// ---- Content by permission ----

reactive::Node granted_content(UIStateSignal state, const UIState& now) {
  const std::string selected = now.selected_camera_id.value_or("");
  reactive::Node select =
      now.camera_devices.empty()
          ? reactive::placeholder()
          : reactive::el("nativeselect",
                         {layout(centred_box_style(36)),
                          reactive::attr("options",
                                         pairing::camera_options_json(now.camera_devices)),
                          reactive::attr("value", selected),
                          reactive::attr("disabled", now.camera_devices.size() < 2),
                          reactive::on("change", on_camera_change(state))});
  // While a login runs the preview and its decoding stop: an empty box takes the camera's place.
  reactive::Node camera =
      now.scan_login_in_flight
          ? camera_box()
          : reactive::el("nativecamera", {layout(centred_box_style(280)),
                                          reactive::attr("deviceId", selected),
                                          reactive::on("qrdetected", on_qr_detected(state))});
  reactive::Node message =
      now.scan_error ? reactive::el("nativebutton", {layout(centred_box_style(36)),
                                                     reactive::attr("label", *now.scan_error)})
                     : reactive::placeholder();
  return reactive::fragment({std::move(select), std::move(camera), std::move(message)});
}

reactive::Node scan_content(UIStateSignal state, const UIState& now,
                            std::shared_ptr<core::CameraPermissionCapability> permission) {
  switch (now.camera_permission) {
    case CameraPermissionStatus::granted:
      return granted_content(std::move(state), now);
    case CameraPermissionStatus::denied: {
      auto on_open_settings = [permission](reactive::Event&) {
        reactive::spawn(open_settings_task(permission));
      };
      return reactive::fragment(
          {camera_box(),
           reactive::el("nativebutton",
                        {reactive::static_attr("testId", "login-scan-open-settings"),
                         reactive::static_attr("label", "Open Settings"),
                         layout(centred_box_style(36)),
                         reactive::on("click", std::move(on_open_settings))})});
    }
    case CameraPermissionStatus::noCamera:
    case CameraPermissionStatus::notYetAsked:
      break;
  }
  return camera_box();
}

}  // namespace

reactive::Node LoginScanScreen() {
  auto state = reactive::consume_context<UIStateSignal>();
  auto permission_cap =
      reactive::consume_context<std::shared_ptr<core::CameraPermissionCapability>>();
  auto cameras_cap =
      reactive::consume_context<std::shared_ptr<core::CameraEnumerationCapability>>();

  // A scanned login ends with the screen: its flag must not outlive it, or the next visit
  // would show the empty box for good and ignore every code.
  reactive::use_on_unmount([state] {
    if (state.peek().scan_login_in_flight) {
      state.update([](UIState& s) { s.scan_login_in_flight = false; });
    }
  });

  // Mount: the permission, then the camera list, then the device-list listener.
  struct Started {
    bool done = false;
  };
  Started& started = reactive::use_hook([] { return Started{}; });
  if (!started.done) reactive::spawn(scan_permission_task(state, permission_cap));
  // The camera list follows the permission alone, not every write of the state.
  auto permission = reactive::use_memo([state] { return state.read().camera_permission; });
  reactive::use_resource([state, permission, cameras_cap] {
    return camera_list_run(state, permission, cameras_cap);
  });
  if (!started.done) {
    reactive::spawn(device_list_listener_task(cameras_cap));
    started.done = true;
  }

  auto on_scan_back = [state](reactive::Event&) {
    core::log_line("on_scan_back");
    state.update([](UIState& s) { s.route = Route::login(LoginStep::Entry); });
  };
  auto on_type_manually = [state](reactive::Event&) {
    core::log_line("on_type_manually");
    state.update([](UIState& s) { s.route = Route::login(LoginStep::Input); });
  };

  using core::SurfaceColor;
  return reactive::el(
      "nativeview",
      {layout(screen_root_style(flexbox::JustifyContent::FlexStart)),
       macos_surface(SurfaceColor::primary), ios_surface(SurfaceColor::primary)},
      {
          reactive::el("nativeview", {layout(grow(1))}),
          reactive::el("nativeview", {layout(content_style())},
                       {scan_content(state, state.read(), permission_cap)}),
          reactive::el(
              "nativeview", {layout(button_row_style())},
              {
                  reactive::el("nativebutton",
                               {reactive::static_attr("testId", "login-scan-back"),
                                reactive::static_attr("label", "back"),
                                layout(row_button_style()),
                                reactive::attr("macosIsBordered", false),
                                reactive::on("click", std::move(on_scan_back))}),
                  reactive::el("nativebutton",
                               {reactive::static_attr("testId", "login-scan-manual"),
                                reactive::static_attr("label", "Enter code manually"),
                                layout(row_button_style()), ios_surface(SurfaceColor::secondary),
                                rounded(8), reactive::on("click", std::move(on_type_manually))}),
              }),
          reactive::el("nativeview", {layout(grow(2))}),
      });
}

}  // namespace app
