// ShellModel: a render callback that applies each batch to an in-memory element tree, the way
// the shell applies it to native views, and answers what a test asks of that tree: the live
// windows with their titles and initial geometry, an element's tag, label, value, listeners
// and frame.
//
// For each element it keeps the tag (from its create command), the parent and the ordered
// children, the latest value of each attribute command, the listeners and the latest frame. A
// removed or replaced element leaves the model with its whole subtree.
//
// Thread-safe: batches arrive on the core's threads while the test reads; wait_until gives a
// bounded wait on a condition over the model.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/boundary/callbacks.h"
#include "core/boundary/render_command.h"

namespace core::testing {

class ShellModel final : public RenderCallback {
 public:
  // A frame from applyLayout, relative to the layout parent.
  struct Frame {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Frame&) const = default;
  };

  // One live element. A value (a copy of the model's record).
  struct Element {
    ElementId id = 0;
    // The tag of the create command ("nativebutton", "desktopnativewindow"...); "text" for a
    // text node, "placeholder" for a placeholder.
    std::string tag;
    ElementId parent = kRootContainerId;
    bool attached = false;
    std::vector<ElementId> children;
    // The latest attribute command of each kind.
    std::map<RenderCommandKind, RenderCommand> attributes;
    std::set<EventKind> listeners;
    std::optional<Frame> frame;
    // The text of a text node.
    std::string text;
  };

  // A window's title and initial geometry as the core set them.
  struct Window {
    ElementId id = 0;
    std::string title;
    std::optional<std::string> window_id;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
  };

  void process_batch(std::vector<RenderCommand> commands, bool settled) override;

  // How many batches have been applied.
  std::uint64_t batch_count() const;
  std::optional<Element> element(ElementId id) const;
  // The live windows, oldest first.
  std::vector<Window> windows() const;
  std::optional<Window> window_titled(const std::string& title) const;
  // A button's label, or a toolbar item button's title.
  std::optional<std::string> label(ElementId id) const;
  // The value of a text, text area or select; the device id of a camera.
  std::optional<std::string> value(ElementId id) const;
  bool has_listener(ElementId id, EventKind kind) const;
  // Whether a text area is read-only (its latest "read_only" command said true).
  bool read_only(ElementId id) const;
  // The live elements of `tag` that are attached all the way up to the root container, in id
  // order.
  std::vector<ElementId> attached_with_tag(const std::string& tag) const;
  // How many elements of `tag` have been created so far, removed ones included.
  std::size_t created_count(const std::string& tag) const;
  // Whether `id` is live and has `ancestor` above it (attached all the way).
  bool is_inside(ElementId id, ElementId ancestor) const;

  // Waits until `condition(*this)` holds, at most `limit`; the condition runs under no lock of
  // the model (it may call the queries above). Returns whether it held.
  bool wait_until(const std::function<bool(const ShellModel&)>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void apply(const RenderCommand& command);
  void create(ElementId id, std::string tag);
  void attach(ElementId parent, const std::vector<ElementId>& ids, std::size_t at);
  void detach(ElementId id);
  void discard(ElementId id);

  // Guards everything below. changed_ is signalled after each batch.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<ElementId, Element> elements_;
  std::vector<ElementId> root_children_;
  std::uint64_t batches_ = 0;
  std::map<std::string, std::size_t, std::less<>> created_;
};

}  // namespace core::testing
