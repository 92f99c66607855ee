// The event entry: each shell event, handled completely under the application lock, ends in
// at most one batch.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/app_failure.h"
#include "core/boundary/debug_form.h"
#include "core/boundary/log.h"
#include "core/core_app.h"
#include "core/hooks/desktop/device_signals.h"

namespace core {
namespace {

// An event for one element: the name its listeners are registered under, the text it carries
// and whether it goes on to the ancestors' listeners of the same name.
struct ElementEvent {
  ElementId element = 0;
  std::string_view name;
  std::optional<std::string> text;
  bool propagates = true;
};

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

void bump(const reactive::GlobalSignal<std::uint64_t>& counter) {
  counter.update([](std::uint64_t& value) { ++value; });
}

}  // namespace

std::vector<RenderCommand> CoreApp::handle_event(ShellEvent event, bool debug_layout) {
  std::optional<ElementEvent> element_event = std::visit(
      Overloaded{
          [](ShellEvent::Click& e) -> std::optional<ElementEvent> {
            return ElementEvent{e.elementId, "click", std::nullopt, true};
          },
          [](ShellEvent::Close& e) -> std::optional<ElementEvent> {
            // A window's close request is for that window alone.
            return ElementEvent{e.elementId, "close", std::nullopt, false};
          },
          [](ShellEvent::Popped& e) -> std::optional<ElementEvent> {
            return ElementEvent{e.elementId, "popped", std::nullopt, true};
          },
          [this](ShellEvent::Input& e) -> std::optional<ElementEvent> {
            // Recorded first, so that the value this input leads to carries it.
            renderer.note_input(e.elementId, e.sequence);
            return ElementEvent{e.elementId, "input", std::move(e.value), true};
          },
          [](ShellEvent::QrDetected& e) -> std::optional<ElementEvent> {
            return ElementEvent{e.elementId, "qrdetected", std::move(e.payload), true};
          },
          [](ShellEvent::Change& e) -> std::optional<ElementEvent> {
            return ElementEvent{e.elementId, "change", std::move(e.value), true};
          },
          [](ShellEvent::TopbarItemActivate& e) -> std::optional<ElementEvent> {
            return ElementEvent{e.elementId, "activate", std::nullopt, true};
          },
          [](ShellEvent::CameraDeviceListChanged&) -> std::optional<ElementEvent> {
            bump(CAMERA_DEVICES_BUMP);
            return std::nullopt;
          },
          [](ShellEvent::ScreensChanged&) -> std::optional<ElementEvent> {
            bump(SCREENS_BUMP);
            return std::nullopt;
          },
          [this](ShellEvent::WindowResize& e) -> std::optional<ElementEvent> {
            renderer.set_window_size(e.elementId, e.width, e.height);
            return std::nullopt;
          },
      },
      event.value);

  if (element_event) {
    // Only an element that a live runtime node still names gets the event: a stale id (a view
    // already removed, its runtime node perhaps reused by another) is ignored.
    if (const auto node = renderer.runtime_node_for(element_event->element)) {
      tree->dispatch_event(element_event->name, *node, std::move(element_event->text),
                           element_event->propagates);
    }
  }

  tree->render_immediate(renderer);
  return renderer.take_commands(debug_layout);
}

void Core::send_event(ShellEvent event) {
  log_line("velmorant_send_event: " + debug_form(event));
  std::lock_guard lock(lock_);
  // Before start-up has stored the state there is nothing to deliver to.
  if (!app_) return;
  CoreApp& app = *app_;
  guard_app_state([&] {
    std::vector<RenderCommand> batch = app.handle_event(std::move(event), debug_layout());
    if (!batch.empty()) app.render_callback->process_batch(std::move(batch), true);
  });
}

void Core::with_app(const std::function<void(CoreApp* app)>& fn) {
  std::lock_guard lock(lock_);
  guard_app_state([&] { fn(app_.get()); });
}

}  // namespace core
