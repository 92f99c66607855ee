#include "core/renderer/layout_tree.h"

#include <algorithm>
#include <span>

namespace core {

flexbox::Style placeholder_style() {
  flexbox::Style style;
  style.display = flexbox::Display::None;
  return style;
}

LayoutTree::LayoutTree() : tree_(16) {}

bool LayoutTree::create_root(ElementId element) {
  if (nodes_.contains(element)) return false;
  const flexbox::NodeId node = tree_.create_node();
  nodes_.emplace(element, node);
  elements_.emplace(node, element);
  return true;
}

bool LayoutTree::contains(ElementId element) const { return nodes_.contains(element); }

std::optional<flexbox::NodeId> LayoutTree::node_of(ElementId element) const {
  const auto it = nodes_.find(element);
  if (it == nodes_.end()) return std::nullopt;
  return it->second;
}

bool LayoutTree::place(flexbox::NodeId node, flexbox::NodeId parent,
                       std::optional<ElementId> after) {
  const std::span<const flexbox::NodeId> siblings = tree_.children(parent);
  std::size_t index = 0;
  if (after) {
    index = siblings.size();
    const auto after_node = node_of(*after);
    if (after_node) {
      // Appends are the common case: search from the end.
      const auto it = std::find(siblings.rbegin(), siblings.rend(), *after_node);
      if (it != siblings.rend()) {
        index = static_cast<std::size_t>(siblings.rend() - it);
        // insert_child takes the node out of its old place first, which shifts the index when
        // the node sits before its new place in the same parent.
        const auto self = std::find(siblings.begin(), siblings.begin() + index, node);
        if (self != siblings.begin() + index) --index;
      }
    }
  }
  return tree_.insert_child(parent, index, node);
}

bool LayoutTree::create_child(ElementId element, const flexbox::Style& style, ElementId parent,
                              std::optional<ElementId> after) {
  const auto parent_node = node_of(parent);
  if (!parent_node || nodes_.contains(element)) return false;
  const flexbox::NodeId node = tree_.create_node(style);
  nodes_.emplace(element, node);
  elements_.emplace(node, element);
  return place(node, *parent_node, after);
}

bool LayoutTree::move_child(ElementId element, ElementId parent, std::optional<ElementId> after) {
  const auto node = node_of(element);
  const auto parent_node = node_of(parent);
  if (!node || !parent_node) return false;
  return place(*node, *parent_node, after);
}

bool LayoutTree::set_style(ElementId element, const flexbox::Style& style) {
  const auto node = node_of(element);
  return node && tree_.set_style(*node, style);
}

bool LayoutTree::set_placeholder_style(ElementId element) {
  return set_style(element, placeholder_style());
}

bool LayoutTree::remove(ElementId element) {
  const auto it = nodes_.find(element);
  if (it == nodes_.end()) return false;
  tree_.remove(it->second);
  elements_.erase(it->second);
  nodes_.erase(it);
  return true;
}

std::vector<LayoutRect> LayoutTree::compute(ElementId window, float available_width,
                                            float available_height) {
  std::vector<LayoutRect> out;
  const auto root = node_of(window);
  if (!root) return out;
  tree_.compute(*root, available_width, available_height);
  out.reserve(nodes_.size());
  collect(*root, out);
  return out;
}

void LayoutTree::collect(flexbox::NodeId node, std::vector<LayoutRect>& out) const {
  // An explicit stack: a deep tree must not exhaust the thread's stack.
  std::vector<flexbox::NodeId> pending{node};
  while (!pending.empty()) {
    const flexbox::NodeId current = pending.back();
    pending.pop_back();
    const auto element = elements_.find(current);
    if (element != elements_.end()) {
      const flexbox::Layout frame = tree_.layout(current);
      out.push_back({element->second, frame.x, frame.y, frame.width, frame.height});
    }
    const std::span<const flexbox::NodeId> children = tree_.children(current);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

std::uint64_t LayoutTree::node_id(ElementId element) const {
  const auto node = node_of(element);
  return node ? node->value : 0;
}

std::vector<ElementId> LayoutTree::children(ElementId element) const {
  std::vector<ElementId> out;
  const auto node = node_of(element);
  if (!node) return out;
  for (const flexbox::NodeId child : tree_.children(*node)) {
    const auto it = elements_.find(child);
    if (it != elements_.end()) out.push_back(it->second);
  }
  return out;
}

std::optional<flexbox::Style> LayoutTree::style(ElementId element) const {
  const auto node = node_of(element);
  if (!node) return std::nullopt;
  return tree_.style(*node);
}

}  // namespace core
