// AppHarness: the whole application on the fake shell, for headless tests. A private Core
// whose root is `App`, started on a FakeShell whose render callback is a ShellModel, with the
// core's log captured.
//
// It acts as the shell would: clicks, text input and window closes go through
// Core::send_event to the element found by its test id (or the window by its title); dialogs
// are answered through the FakePresentation, whose answers reach this core's dispatcher. Waits
// are bounded and on conditions.
//
// Private cores run one after the other in a process: the device signals are process-wide.
//
// The same application over the real shell, its real services and the local service is the
// end-to-end fixture in shell/testing/end_to_end.h (Qt lives only under shell/).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/app_options.h"
#include "core/boundary/records.h"
#include "core/boundary/testing/bytes.h"
#include "core/boundary/testing/log_capture.h"
#include "core/capabilities/timer_runtime.h"
#include "core/core_app.h"
#include "core/testing/fake_shell.h"
#include "core/testing/gate.h"
#include "core/testing/shell_model.h"
#include "lib/reactive/node.h"

namespace app::testing {

// A primary screen whose safe area is 0, 25, 1440 × 875.
core::ScreenInfo default_screens();

// A well-formed login code (64 lower-case hex digits).
inline const std::string kCode = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// An HTTP answer with `status` and `body`, and no headers.
core::HttpCallbackResponse answer(std::uint16_t status, std::string_view body);
using core::testing::bytes;

struct HarnessOptions {
  std::vector<std::string> args;
  AppOptions app{"https://service.example.test"};
  core::ScreenInfo screens = default_screens();
  // When set, the first fetch of the screen list waits on it (the list is held back). The
  // harness opens it when it goes.
  std::shared_ptr<core::Gate> hold_screens;
  // The root component in place of App, for tests of one screen on its own host; it gets the
  // options (with the state tap to fill).
  reactive::Node (*root)(const AppOptions&) = nullptr;
  // Runs on the fake shell before the core starts (seed the store, script answers).
  std::function<void(core::FakeShell&)> prepare;
  // The shell's own services in place of the fakes' (the SQLite store, the libcurl HTTP
  // service), for runs against real files and a real local service; null: the fake's.
  std::shared_ptr<core::KvStoreCallback> kv;
  std::shared_ptr<core::HttpCallback> http;
  // The timer runtime of the tree (core::current_timer_runtime()); null: the process-wide one.
  // Tests that move time give one on a manual clock, which must outlive the harness.
  std::shared_ptr<core::TimerRuntime> timer_runtime;
};

class AppHarness {
 public:
  explicit AppHarness(HarnessOptions options = {});
  ~AppHarness();
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  core::FakeShell& shell() { return shell_; }
  core::testing::ShellModel& model() { return *model_; }
  core::Core& core() { return *core_; }
  const core::LogCapture& log() const { return log_; }

  // The live elements with this test id, oldest first.
  std::vector<core::ElementId> find(std::string_view test_id);
  // Sends the event to the first live element with the test id; false when there is none.
  bool click(std::string_view test_id);
  bool input(std::string_view test_id, std::string text);
  // Elements without a test id, found by tag: the camera select ("nativeselect") and the
  // camera ("nativecamera"). Sends the event to the first shown one; false when there is none.
  bool change(std::string value);
  bool qr_detected(std::string payload);
  // The shell's report that a camera was connected or disconnected.
  void camera_device_list_changed();
  // The live elements of a tag that are shown (attached up to the root), in id order.
  std::vector<core::ElementId> shown_with_tag(const std::string& tag) const;

  // Sends close to the live window with this title; false when there is none.
  bool close(const std::string& window_title);
  // Sends a toolbar item's activation to the first live element with the test id.
  bool activate(std::string_view test_id);
  // The only live element with `tag` inside the live window titled `window_title` (a text area
  // has no test id); nullopt when there is none or more than one.
  std::optional<core::ElementId> only_in_window(const std::string& window_title,
                                                const std::string& tag);
  // Sends text input to an element.
  void input_to(core::ElementId id, std::string text);

  // The label (button) or value (text, text area) that the shell shows for the first live
  // element with the test id.
  std::optional<std::string> label(std::string_view test_id);
  std::optional<std::string> value(std::string_view test_id);
  // Titles of the live windows, oldest first.
  std::vector<std::string> window_titles() const;

  // The application state as it is now, and a write of it as a screen would make (followed by
  // a render pass).
  UIState state();
  void write_state(const std::function<void(UIState&)>& change);

  // Dialogs presented so far, and answering one (by its place in that list).
  std::vector<core::PresentedDialog> dialogs() const;
  void answer_dialog(std::size_t index,
                     core::DialogResult result = core::DialogResult::Actioned{
                         core::DialogButtonId::ok});

  // Calls of the fake shell that begin with `prefix`.
  std::size_t calls_starting(std::string_view prefix) const;
  // Log messages that begin with `prefix`.
  std::size_t log_lines_starting(std::string_view prefix) const;

  // Waits until `condition` holds, re-checking after each batch and at short intervals, at
  // most `bound`. Returns whether it held.
  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds bound = std::chrono::seconds(10));
  // Waits for exactly one live window, with this title.
  bool wait_for_window(const std::string& title);
  // Waits until the first element with the test id shows this label.
  bool wait_for_label(std::string_view test_id, const std::string& label);

 private:
  // Sends the event to the first of the elements, none when the list is empty.
  bool send_to_first(const std::vector<core::ElementId>& ids, core::ShellEvent event);
  bool send_to(std::string_view test_id, core::ShellEvent event);
  bool send_to_tag(const std::string& tag, core::ShellEvent event);

  core::LogCapture log_;
  core::FakeShell shell_;
  std::shared_ptr<core::testing::ShellModel> model_;
  std::shared_ptr<StateTap> tap_;
  std::shared_ptr<core::Gate> hold_screens_;
  std::unique_ptr<core::Core> core_;
};

}  // namespace app::testing
