/*
 * Runs the whole app on a core thread against a fake shell, for tests. The constructor connects
 * the shell's callbacks, a render model that records each batch, and a state tap into a started
 * core. The methods then find elements in that model by test id or by tag, send shell events to
 * the first match, and read back labels, values, windows, dialogs, shell calls and log lines.
 * wait_until polls until a condition holds, and reads of app state go through with_app.
 */
#include "app/testing/app_harness.h"

#include <limits>
#include <utility>
#include <variant>

#include "app/ui/app.h"

namespace app::testing {

// An HTTP answer with the given status and the body as bytes; the middle field is left empty.
core::HttpCallbackResponse answer(std::uint16_t status, std::string_view body) {
  return core::HttpCallbackResponse{status, {}, bytes(body)};
}

// One 1440 by 900 primary screen whose safe area starts 25 pixels below its top.
core::ScreenInfo default_screens() {
  core::ScreenInfo info;
  info.primary.full = {0, 0, 1440, 900};
  info.primary.safeArea = {0, 25, 1440, 875};
  return info;
}

AppHarness::AppHarness(HarnessOptions options)
    : model_(std::make_shared<core::testing::ShellModel>()) {
  shell_.desktop->screens.set_default(options.screens);
  hold_screens_ = options.hold_screens;
  // With a gate, the pushed screens function waits on it before it returns the same screens, so
  // the screens stay held back until the test opens the gate.
  if (hold_screens_) {
    shell_.desktop->screens.push_fn([gate = hold_screens_, screens = options.screens] {
      gate->wait();
      return screens;
    });
  }
  if (options.prepare) options.prepare(shell_);
  // The tap is handed to the app's options so that state() and write_state() can reach the app's
  // state signal.
  tap_ = std::make_shared<StateTap>();
  options.app.state_tap = tap_;
  core_ = std::make_unique<core::Core>([app = std::move(options.app), root = options.root] {
    // A null root falls back to App.
    return reactive::component(root != nullptr ? root : &App, app);
  }, core::Core::Loop::thread, std::move(options.timer_runtime));
  // Dialog answers reach this core's dispatcher, as the shell's reach the program's. A weak
  // handle: the dispatcher owns the fake presentation.
  core::Core* core = core_.get();
  shell_.presentation->set_resolver([core](std::uint64_t token, core::DialogResult result) {
    // An answer that arrives while the core has no dispatcher is dropped.
    if (auto dispatcher = core->presentation_dispatcher()) {
      dispatcher->notify_dialog_resolved(token, std::move(result));
    }
  });
  core::ShellCallbacks callbacks = shell_.callbacks();
  // model_ receives every render batch, and find, label, value and the waits read it.
  callbacks.render = model_;
  if (options.http) callbacks.http = options.http;
  if (options.kv) callbacks.kv_store = options.kv;
  core_->start(std::move(callbacks), std::move(options.args));
}

AppHarness::~AppHarness() {
  // Opens what the test may have left closed, so the core's threads can end.
  if (hold_screens_) hold_screens_->open();
  core_.reset();
}

std::vector<core::ElementId> AppHarness::find(std::string_view test_id) {
  std::vector<core::ElementId> ids;
  // Runs against the core's app; a null app leaves the list empty.
  core_->with_app([&](core::CoreApp* app) {
    if (app != nullptr) ids = app->renderer.elements_with_test_id(test_id);
  });
  return ids;
}

bool AppHarness::send_to_first(const std::vector<core::ElementId>& ids,
                               core::ShellEvent event) {
  if (ids.empty()) return false;
  std::visit([&](auto& e) {
    // Only event alternatives that have an elementId get the first id; the 0 that callers pass as
    // the element is replaced here.
    if constexpr (requires { e.elementId; }) e.elementId = ids.front();
  }, event.value);
  core_->send_event(std::move(event));
  return true;
}

bool AppHarness::send_to(std::string_view test_id, core::ShellEvent event) {
  return send_to_first(find(test_id), std::move(event));
}

bool AppHarness::click(std::string_view test_id) {
  return send_to(test_id, core::ShellEvent::Click{});
}

bool AppHarness::input(std::string_view test_id, std::string text) {
  return send_to(test_id, core::ShellEvent::Input{0, std::move(text)});
}

std::vector<core::ElementId> AppHarness::shown_with_tag(const std::string& tag) const {
  return model_->attached_with_tag(tag);
}

bool AppHarness::send_to_tag(const std::string& tag, core::ShellEvent event) {
  return send_to_first(shown_with_tag(tag), std::move(event));
}

bool AppHarness::change(std::string value) {
  // Goes to the first shown nativeselect, with no test id needed.
  return send_to_tag("nativeselect", core::ShellEvent::Change{0, std::move(value)});
}

bool AppHarness::qr_detected(std::string payload) {
  return send_to_tag("nativecamera", core::ShellEvent::QrDetected{0, std::move(payload)});
}

void AppHarness::camera_device_list_changed() {
  core_->send_event(core::ShellEvent::CameraDeviceListChanged{});
}

bool AppHarness::close(const std::string& window_title) {
  const auto window = model_->window_titled(window_title);
  if (!window) return false;
  core_->send_event(core::ShellEvent::Close{window->id});
  return true;
}

bool AppHarness::activate(std::string_view test_id) {
  return send_to(test_id, core::ShellEvent::TopbarItemActivate{});
}

std::optional<core::ElementId> AppHarness::only_in_window(const std::string& window_title,
                                                          const std::string& tag) {
  const auto window = model_->window_titled(window_title);
  if (!window) return std::nullopt;
  std::vector<core::ElementId> found;
  std::vector<core::ElementId> pending{window->id};
  while (!pending.empty()) {
    const core::ElementId id = pending.back();
    pending.pop_back();
    const auto element = model_->element(id);
    if (!element) continue;
    // The window element itself is also compared with the tag.
    if (element->tag == tag) found.push_back(id);
    // A window inside this one (the profile window) is not part of it.
    for (core::ElementId child : element->children) {
      const auto c = model_->element(child);
      if (c && c->tag != "desktopnativewindow") pending.push_back(child);
    }
  }
  // No match and several matches both give nothing.
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

void AppHarness::input_to(core::ElementId id, std::string text) {
  core_->send_event(core::ShellEvent::Input{id, std::move(text)});
}

std::optional<std::string> AppHarness::label(std::string_view test_id) {
  const auto ids = find(test_id);
  if (ids.empty()) return std::nullopt;
  return model_->label(ids.front());
}

std::optional<std::string> AppHarness::value(std::string_view test_id) {
  const auto ids = find(test_id);
  if (ids.empty()) return std::nullopt;
  return model_->value(ids.front());
}

std::vector<std::string> AppHarness::window_titles() const {
  std::vector<std::string> out;
  for (const auto& w : model_->windows()) out.push_back(w.title);
  return out;
}

UIState AppHarness::state() {
  UIState copy;
  core_->with_app([&](core::CoreApp*) {
    // Until the app has set the signal, the copy stays default-constructed.
    if (tap_->signal) copy = tap_->signal.peek();
  });
  return copy;
}

void AppHarness::write_state(const std::function<void(UIState&)>& change) {
  core_->with_app([&](core::CoreApp*) {
    if (tap_->signal) tap_->signal.update(change);
  });
  // An event for no element: dispatched to nobody, then one render pass.
  core_->send_event(core::ShellEvent::Click{std::numeric_limits<core::ElementId>::max()});
}

std::vector<core::PresentedDialog> AppHarness::dialogs() const {
  return shell_.presentation->presented();
}

void AppHarness::answer_dialog(std::size_t index, core::DialogResult result) {
  const auto shown = dialogs();
  // An index past the shown dialogs is ignored.
  if (index >= shown.size()) return;
  shell_.presentation->answer(shown[index].token, std::move(result));
}

std::size_t AppHarness::calls_starting(std::string_view prefix) const {
  std::size_t n = 0;
  for (const auto& call : shell_.calls()) n += call.starts_with(prefix) ? 1 : 0;
  return n;
}

std::size_t AppHarness::log_lines_starting(std::string_view prefix) const {
  std::size_t n = 0;
  for (const auto& m : log_.messages()) n += m.starts_with(prefix) ? 1 : 0;
  return n;
}

bool AppHarness::wait_until(const std::function<bool()>& condition,
                            std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    // The condition is tested before the deadline, so even a zero bound tests it once.
    if (condition()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Wakes at the next batch; calls that make none (a dialog, a quit) are seen at the next
    // short re-check.
    const auto slice = std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(5));
    // Waits until the batch count moves past the value read here, for at most one slice plus 1 ms.
    const std::uint64_t seen = model_->batch_count();
    (void)model_->wait_until(
        [seen](const core::testing::ShellModel& m) { return m.batch_count() != seen; },
        std::chrono::duration_cast<std::chrono::milliseconds>(slice) +
            std::chrono::milliseconds(1));
  }
}

bool AppHarness::wait_for_window(const std::string& title) {
  return wait_until([&] {
    const auto titles = window_titles();
    // True only when there is exactly one window and it has this title.
    return titles.size() == 1 && titles[0] == title;
  });
}

bool AppHarness::wait_for_label(std::string_view test_id, const std::string& text) {
  // A missing element's label is nullopt, which never equals the text.
  return wait_until([&] { return label(test_id) == text; });
}

}  // namespace app::testing
