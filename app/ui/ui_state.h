// UIState: the application's state record, held in one signal that `App` creates and provides
// as a context. Screens, listeners and tasks read it through that context and write it through
// the signal; every write notifies every reader. A value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/boundary/records.h"
#include "lib/reactive/shared_text.h"
#include "lib/reactive/signal.h"

namespace app {

enum class LoginStep { Scan, Input, Entry };

// Which main window and screen is shown: a login step, or home with or without the profile
// window beside it.
struct Route {
  struct Login {
    LoginStep step = LoginStep::Entry;
    bool operator==(const Login&) const = default;
  };
  struct Home {
    bool profile_open = false;
    bool operator==(const Home&) const = default;
  };

  std::variant<Login, Home> value = Login{};

  static Route login(LoginStep step) { return Route{Login{step}}; }
  static Route home(bool profile_open) { return Route{Home{profile_open}}; }
  bool is_home() const { return std::holds_alternative<Home>(value); }
  bool operator==(const Route&) const = default;
};

struct UIState {
  Route route = Route::login(LoginStep::Entry);
  bool signup_in_flight = false;
  // The text typed on the manual entry screen: a whole account secret, never logged.
  std::string code_input;
  bool input_login_in_flight = false;
  std::vector<core::CameraDeviceInfo> camera_devices;
  std::optional<std::string> selected_camera_id;
  core::CameraPermissionStatus camera_permission = core::CameraPermissionStatus::notYetAsked;
  std::optional<std::string> scan_error;
  bool scan_login_in_flight = false;
  std::string session_code;
  // Shared, not copied, between the input event, this record and the text area's value: it is
  // the note's whole text, on every keystroke.
  reactive::SharedText note_text;
  std::uint8_t sync_status = 0;  // 0: idle
  std::uint8_t copy_status = 0;  // 0: nothing to show

  bool operator==(const UIState&) const = default;
};

using UIStateSignal = reactive::Signal<UIState>;

}  // namespace app
