// The Renderer's ids, node stack, template building and the mutation operations that change
// the element tree. Attributes are in renderer_attributes.cpp, the take-out in
// take_commands.cpp.
#include "core/renderer/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "core/boundary/element_tags.h"
#include "core/boundary/event_kind.h"
#include "core/boundary/log.h"
#include "core/renderer/command_of_kind.h"

namespace core {
namespace {

// The runtime broke its contract (more nodes taken than stacked, a template root that does not
// exist): the renderer's state can no longer match the runtime's tree.
[[noreturn]] void broken_invariant(std::string_view what) {
  log_line(std::string("renderer: broken invariant: ") + std::string(what));
  std::abort();
}

}  // namespace

Renderer::Renderer() { map_runtime(0, kRootContainerId); }

ElementId Renderer::new_id() { return next_id_++; }

void Renderer::map_runtime(reactive::NodeId id, ElementId element) {
  const auto [it, inserted] = id_map_.try_emplace(id, element);
  if (!inserted && it->second != element) {
    // The runtime reuses its ids: the element this id named before is no longer named by it.
    const auto old = runtime_ids_.find(it->second);
    if (old != runtime_ids_.end() && old->second == id) runtime_ids_.erase(old);
    it->second = element;
  }
  runtime_ids_[element] = id;
}

ElementId Renderer::look_up(reactive::NodeId id) {
  const auto it = id_map_.find(id);
  if (it != id_map_.end()) return it->second;
  const ElementId element = new_id();
  map_runtime(id, element);
  return element;
}

std::optional<reactive::NodeId> Renderer::runtime_node_for(ElementId element) const {
  const auto it = runtime_ids_.find(element);
  if (it == runtime_ids_.end()) return std::nullopt;
  return it->second;
}

std::vector<ElementId> Renderer::take_stacked(std::size_t count) {
  if (count > node_stack_.size()) broken_invariant("more nodes taken than stacked");
  const auto first = node_stack_.end() - static_cast<std::ptrdiff_t>(count);
  std::vector<ElementId> ids(first, node_stack_.end());
  node_stack_.erase(first, node_stack_.end());
  return ids;
}

// --- Templates -------------------------------------------------------------------------------

Renderer::NodeRecord Renderer::build(const reactive::TemplateNode& node) {
  NodeRecord record{new_id(), {}};
  switch (node.kind) {
    case reactive::TemplateNode::Kind::text:
      pending_.push_back(RenderCommand::CreateTextNode{record.id, node.value});
      break;
    case reactive::TemplateNode::Kind::slot:
      pending_.push_back(RenderCommand::CreatePlaceholder{record.id});
      slots_.insert(record.id);
      break;
    case reactive::TemplateNode::Kind::element:
      build_element(node, record);
      break;
  }
  return record;
}

void Renderer::build_element(const reactive::TemplateNode& node, NodeRecord& record) {
  const ElementId id = record.id;
  const ElementTagRow tag = element_tag(node.value);
  tags_.emplace(id, node.value);
  pending_.push_back(*create_command(tag.create, id));
  if (node.value == kWindowTag) {
    layout_.create_root(id);
    window_sizes_[id] = kDefaultWindowSize;
  } else if (!tag.root && !node.value.empty()) {
    unlaid_.insert(id);
  }
  if (tag.create == RenderCommandKind::createPlaceholder) placeholders_.insert(id);

  for (const auto& [name, text] : node.attributes) text_attribute(id, name, text);

  if (node.children.empty()) return;
  record.children.reserve(node.children.size());
  std::vector<ElementId> child_ids;
  child_ids.reserve(node.children.size());
  for (const auto& child : node.children) {
    record.children.push_back(build(child));
    child_ids.push_back(record.children.back().id);
  }
  attach(id, child_ids, Where::end, 0);
  pending_.push_back(RenderCommand::AppendChildren{id, std::move(child_ids)});
}

const Renderer::NodeRecord& Renderer::walk(const NodeRecord& record,
                                           reactive::NodePath path) const {
  const NodeRecord* at = &record;
  for (const std::uint8_t index : path) {
    if (index >= at->children.size()) break;
    at = &at->children[index];
  }
  return *at;
}

// --- Mutation operations ---------------------------------------------------------------------

void Renderer::instantiate_root(const reactive::Template& tmpl, std::size_t root_index,
                                reactive::NodeId id) {
  if (root_index >= tmpl.roots.size()) broken_invariant("template root does not exist");
  NodeRecord record = build(tmpl.roots[root_index]);
  map_runtime(id, record.id);
  node_stack_.push_back(record.id);
  template_stack_.push_back(std::move(record));
}

void Renderer::bind_path(reactive::NodePath path, reactive::NodeId id) {
  if (template_stack_.empty()) return;
  map_runtime(id, walk(template_stack_.back(), path).id);
}

void Renderer::make_placeholder(reactive::NodeId id) {
  const ElementId element = new_id();
  map_runtime(id, element);
  pending_.push_back(RenderCommand::CreatePlaceholder{element});
  node_stack_.push_back(element);
}

void Renderer::make_text(std::string_view text, reactive::NodeId id) {
  const ElementId element = new_id();
  map_runtime(id, element);
  pending_.push_back(RenderCommand::CreateTextNode{element, std::string(text)});
  node_stack_.push_back(element);
}

void Renderer::change_text(std::string_view text, reactive::NodeId id) {
  pending_.push_back(RenderCommand::SetText{look_up(id), std::string(text)});
}

void Renderer::append_stacked(reactive::NodeId id, std::size_t count) {
  const ElementId parent = look_up(id);
  std::vector<ElementId> ids = take_stacked(count);
  attach(parent, ids, Where::end, 0);
  pending_.push_back(RenderCommand::AppendChildren{parent, std::move(ids)});
}

void Renderer::replace_with_stacked(reactive::NodeId id, std::size_t count) {
  const ElementId old = look_up(id);
  std::vector<ElementId> ids = take_stacked(count);
  if (const auto parent = parents_.find(old); parent != parents_.end()) {
    attach(parent->second, ids, Where::in_place_of, old);
  }
  forget(old);
  pending_.push_back(RenderCommand::ReplaceWith{old, std::move(ids)});
}

void Renderer::fill_slot(reactive::NodePath path, std::size_t count) {
  // The nearest loaded root whose node at `path` is a slot still waiting; the records above it
  // belong to roots that are complete and are dropped.
  auto found = template_stack_.rbegin();
  for (; found != template_stack_.rend(); ++found) {
    if (slots_.contains(walk(*found, path).id)) break;
  }
  if (found == template_stack_.rend()) return;
  template_stack_.erase(found.base(), template_stack_.end());
  const ElementId slot = walk(template_stack_.back(), path).id;

  std::vector<ElementId> ids = take_stacked(count);
  if (const auto parent = parents_.find(slot); parent != parents_.end()) {
    attach(parent->second, ids, Where::in_place_of, slot);
  }
  forget(slot);
  pending_.push_back(RenderCommand::ReplaceWith{slot, std::move(ids)});
}

void Renderer::insert_stacked_after(reactive::NodeId id, std::size_t count) {
  const ElementId anchor = look_up(id);
  const std::vector<ElementId> ids = take_stacked(count);
  if (const auto parent = parents_.find(anchor); parent != parents_.end()) {
    attach(parent->second, ids, Where::after, anchor);
  }
  // Each after the one before it: the shell places a node directly after its anchor, so
  // anchoring every node on `anchor` would reverse them.
  ElementId previous = anchor;
  for (const ElementId child : ids) {
    pending_.push_back(RenderCommand::InsertAfter{kRootContainerId, child, previous});
    previous = child;
  }
}

void Renderer::insert_stacked_before(reactive::NodeId id, std::size_t count) {
  const ElementId anchor = look_up(id);
  const std::vector<ElementId> ids = take_stacked(count);
  if (const auto parent = parents_.find(anchor); parent != parents_.end()) {
    attach(parent->second, ids, Where::before, anchor);
  }
  for (const ElementId child : ids) {
    pending_.push_back(RenderCommand::InsertBefore{kRootContainerId, child, anchor});
  }
}

void Renderer::add_listener(std::string_view event, reactive::NodeId id) {
  listener(event, id, true);
}

void Renderer::drop_listener(std::string_view event, reactive::NodeId id) {
  listener(event, id, false);
}

void Renderer::listener(std::string_view event, reactive::NodeId id, bool add) {
  const auto kind = event_kind_for_name(event);
  if (!kind) return;
  const ElementId element = look_up(id);
  if (add) {
    pending_.push_back(RenderCommand::AddEventListener{element, *kind});
  } else {
    pending_.push_back(RenderCommand::RemoveEventListener{element, *kind});
  }
}

void Renderer::discard_node(reactive::NodeId id) {
  const ElementId element = look_up(id);
  forget(element);
  pending_.push_back(RenderCommand::Remove{element});
}

void Renderer::stack_node(reactive::NodeId id) { node_stack_.push_back(look_up(id)); }

void Renderer::set_window_size(ElementId element, double width, double height) {
  const auto fits = [](double v) {
    return std::isfinite(v) && v >= 0 && v <= std::numeric_limits<float>::max();
  };
  if (!fits(width) || !fits(height)) return;
  const WindowSize size{static_cast<float>(width), static_cast<float>(height)};
  const auto [it, added] = window_sizes_.try_emplace(element, size);
  if (!added && it->second == size) return;
  it->second = size;
  layout_changed_ = true;
}

std::optional<WindowSize> Renderer::window_size(ElementId window) const {
  const auto it = window_sizes_.find(window);
  if (it == window_sizes_.end()) return std::nullopt;
  return it->second;
}

std::optional<Color> Renderer::debug_color(ElementId element) const {
  const auto it = debug_colors_.find(element);
  if (it == debug_colors_.end()) return std::nullopt;
  return it->second;
}

std::string_view Renderer::tag_of(ElementId id) const {
  const auto it = tags_.find(id);
  return it == tags_.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace core
