// Renderer: the core's MutationWriter. It turns the component runtime's changes into render
// commands for the shell, hands out element ids, maps the runtime's node ids to them, keeps the
// element tree and the layout tree of every window, and hands the commands over as one batch in
// take_commands, with the frame of every laid-out element at its end.
//
// A handle (move-only) with no lock of its own: it lives in the application state, and every
// call, take_commands, set_window_size and runtime_node_for included, is made by whoever holds
// the application lock.
//
// Element ids are handed out from 1 upward, one per node made (element, text node or
// placeholder), never twice; 0 is the root container. A runtime node id the renderer has not
// seen is given a fresh element id, so its command names an id the shell does not know.
//
// The element tree (parent and ordered children of each node) follows the runtime's appends,
// replacements and inserts, and the layout children of a node follow that order. Forgetting a
// node (replaced or discarded) forgets its whole subtree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/boundary/attribute_table.h"
#include "core/boundary/render_command.h"
#include "core/boundary/style.h"
#include "core/renderer/layout_tree.h"
#include "lib/flexbox/style.h"
#include "lib/reactive/mutation_writer.h"

namespace core {

// A window's layout size in points.
struct WindowSize {
  float width = 0;
  float height = 0;
  bool operator==(const WindowSize&) const = default;
};

inline constexpr WindowSize kDefaultWindowSize{800, 600};

class Renderer final : public reactive::MutationWriter {
 public:
  Renderer();
  Renderer(Renderer&&) noexcept = default;
  Renderer& operator=(Renderer&&) noexcept = default;

  void instantiate_root(const reactive::Template& tmpl, std::size_t root_index,
                        reactive::NodeId id) override;
  void bind_path(reactive::NodePath path, reactive::NodeId id) override;
  void make_placeholder(reactive::NodeId id) override;
  void make_text(std::string_view text, reactive::NodeId id) override;
  void change_text(std::string_view text, reactive::NodeId id) override;
  void append_stacked(reactive::NodeId id, std::size_t count) override;
  void replace_with_stacked(reactive::NodeId id, std::size_t count) override;
  void fill_slot(reactive::NodePath path, std::size_t count) override;
  void insert_stacked_after(reactive::NodeId id, std::size_t count) override;
  void insert_stacked_before(reactive::NodeId id, std::size_t count) override;
  void apply_attribute(std::string_view name, const reactive::AttributeValue& value,
                       reactive::NodeId id) override;
  void add_listener(std::string_view event, reactive::NodeId id) override;
  void drop_listener(std::string_view event, reactive::NodeId id) override;
  void discard_node(reactive::NodeId id) override;
  void stack_node(reactive::NodeId id) override;

  // The runtime node id that now names `element`; nullopt for an element that no runtime node
  // names (never mapped, re-mapped since, or forgotten).
  std::optional<reactive::NodeId> runtime_node_for(ElementId element) const;

  // Records the layout size of a window (the shell's resize report). Sizes that are not finite,
  // are negative, or do not fit a 32-bit float are ignored. Only an element made as a
  // "desktopnativewindow" is laid out with its size.
  void set_window_size(ElementId element, double width, double height);

  // Records that the `input` event with `sequence` of the text area `element` has been handled:
  // every later "value" command of that element carries it (TextAreaValue). The id need not
  // name a live element.
  void note_input(ElementId element, std::uint64_t sequence);

  // Whether take_commands has something to hand over: a command, or a change of a layout style
  // or a window size, whose new frames the next take-out computes.
  bool has_pending_commands() const { return !pending_.empty() || layout_changed_; }

  // Completes the layout tree, lays out every window, appends each laid-out element's
  // applyLayout (followed by its debugLayoutInfo when `debug_layout` is on) and returns every
  // pending command as one batch, leaving none pending.
  std::vector<RenderCommand> take_commands(bool debug_layout = false);

  // Inspection, for tests and diagnostics.
  // The live elements whose static or latest dynamic "testId" is `test_id`, in creation order.
  std::vector<ElementId> elements_with_test_id(std::string_view test_id) const;
  std::optional<WindowSize> window_size(ElementId window) const;
  std::optional<Color> debug_color(ElementId element) const;
  const LayoutTree& layout() const { return layout_; }
  std::size_t template_stack_depth() const { return template_stack_.size(); }

 private:
  // A built template node: its element id and its children's records, in template order.
  struct NodeRecord {
    ElementId id = 0;
    std::vector<NodeRecord> children;
  };
  // Where attached nodes go among their new parent's children.
  enum class Where { end, before, after, in_place_of };

  // Ids and the runtime's node ids.
  ElementId new_id();
  ElementId look_up(reactive::NodeId id);
  void map_runtime(reactive::NodeId id, ElementId element);
  std::vector<ElementId> take_stacked(std::size_t count);

  // Building templates.
  NodeRecord build(const reactive::TemplateNode& node);
  void build_element(const reactive::TemplateNode& node, NodeRecord& record);
  const NodeRecord& walk(const NodeRecord& record, reactive::NodePath path) const;

  // The element tree and the layout nodes that follow it.
  void attach(ElementId parent, std::span<const ElementId> ids, Where where, ElementId anchor);
  void place_children(ElementId parent, std::span<const ElementId> ids, Where where,
                      ElementId anchor);
  bool lay_out(ElementId id);
  std::optional<ElementId> layout_ancestor(ElementId id) const;
  std::optional<ElementId> layout_predecessor(ElementId id, ElementId ancestor) const;
  std::optional<ElementId> last_laid_out_in(ElementId id) const;
  void forget(ElementId id);
  void unlink_from_parent(ElementId id);

  // Attributes.
  void text_attribute(ElementId id, std::string_view name, std::string_view text);
  void window_geometry(ElementId id, std::string_view name, RenderCommandKind command,
                       std::string_view text);
  bool typed_attribute(ElementId id, const AttributeRow& row,
                       const reactive::AttributeValue& value);
  void layout_style(ElementId id, const reactive::AttributeValue& value);
  void listener(std::string_view event, reactive::NodeId id, bool add);

  // Take-out.
  void attach_pass();
  void lay_out_windows(bool debug_layout);
  std::string_view tag_of(ElementId id) const;

  std::vector<RenderCommand> pending_;
  std::vector<ElementId> node_stack_;
  std::vector<NodeRecord> template_stack_;
  LayoutTree layout_;
  std::unordered_map<reactive::NodeId, ElementId> id_map_;
  // The runtime node id that last named each live element; kept exact on every re-mapping.
  std::unordered_map<ElementId, reactive::NodeId> runtime_ids_;
  std::unordered_map<ElementId, std::string> tags_;
  // Elements of an unrecognised tag: they show nothing and take no space.
  std::unordered_set<ElementId> placeholders_;
  // Template slots still waiting to be filled.
  std::unordered_set<ElementId> slots_;
  // Windows by id, so that every batch lays them out in the same order.
  std::map<ElementId, WindowSize> window_sizes_;
  std::unordered_map<ElementId, ElementId> parents_;
  std::unordered_map<ElementId, std::vector<ElementId>> children_;
  std::unordered_map<ElementId, flexbox::Style> pending_styles_;
  std::unordered_map<ElementId, Color> debug_colors_;
  // The sequence of the latest handled `input` of each live text area that has sent one.
  std::unordered_map<ElementId, std::uint64_t> input_sequences_;
  // The "testId" of each live element that has one; ordered by id, which is creation order.
  std::map<ElementId, std::string> test_ids_;
  // Elements that want a layout node and have none yet, ascending (the attach pass's order).
  std::set<ElementId> unlaid_;
  // A layout style or a window size changed since the last take-out.
  bool layout_changed_ = false;
  ElementId next_id_ = 1;
};

}  // namespace core
