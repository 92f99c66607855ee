// The Renderer's element tree (parent and ordered children of every node) and the layout nodes
// that follow it: a laid-out element's node sits under the node of its nearest laid-out
// ancestor, among that node's children in the order of the element tree.
#include <algorithm>

#include "core/boundary/element_tags.h"
#include "core/renderer/renderer.h"

namespace core {
namespace {

// Searches from the end: children are mostly appended, and a replaced child is often the last.
template <class List>
auto find_last(List& list, ElementId id) {
  const auto it = std::find(list.rbegin(), list.rend(), id);
  return it == list.rend() ? list.end() : std::prev(it.base());
}

}  // namespace

void Renderer::unlink_from_parent(ElementId id) {
  const auto parent = parents_.find(id);
  if (parent == parents_.end()) return;
  if (const auto list = children_.find(parent->second); list != children_.end()) {
    const auto it = find_last(list->second, id);
    if (it != list->second.end()) list->second.erase(it);
  }
  parents_.erase(parent);
}

void Renderer::attach(ElementId parent, std::span<const ElementId> ids, Where where,
                      ElementId anchor) {
  place_children(parent, ids, where, anchor);
  for (const ElementId id : ids) {
    parents_[id] = parent;
    lay_out(id);
  }
}

void Renderer::place_children(ElementId parent, std::span<const ElementId> ids, Where where,
                              ElementId anchor) {
  // A node attached again leaves its old place first (also when it stays under `parent`).
  for (const ElementId id : ids) unlink_from_parent(id);
  std::vector<ElementId>& list = children_[parent];
  auto at = list.end();
  if (where != Where::end) {
    at = find_last(list, anchor);
    if (where == Where::after && at != list.end()) ++at;
  }
  list.insert(at, ids.begin(), ids.end());
}

bool Renderer::lay_out(ElementId id) {
  const std::string_view tag = tag_of(id);
  if (tag.empty() || element_tag(tag).root) return false;
  const auto ancestor = layout_ancestor(id);
  if (!ancestor) return false;
  const auto after = layout_predecessor(id, *ancestor);
  if (layout_.contains(id)) {
    layout_.move_child(id, *ancestor, after);
  } else {
    const auto pending = pending_styles_.find(id);
    if (pending != pending_styles_.end()) {
      layout_.create_child(id, pending->second, *ancestor, after);
      pending_styles_.erase(pending);
    } else {
      layout_.create_child(id, flexbox::Style{}, *ancestor, after);
    }
    unlaid_.erase(id);
  }
  if (placeholders_.contains(id)) layout_.set_placeholder_style(id);
  return true;
}

std::optional<ElementId> Renderer::layout_ancestor(ElementId id) const {
  // Bounded by the number of parent entries, so a cycle in the records cannot hang the loop.
  auto parent = parents_.find(id);
  for (std::size_t steps = 0; parent != parents_.end() && steps <= parents_.size(); ++steps) {
    if (layout_.contains(parent->second)) return parent->second;
    parent = parents_.find(parent->second);
  }
  return std::nullopt;
}

std::optional<ElementId> Renderer::layout_predecessor(ElementId id, ElementId ancestor) const {
  ElementId current = id;
  for (std::size_t steps = 0; steps <= parents_.size(); ++steps) {
    const auto parent = parents_.find(current);
    if (parent == parents_.end()) return std::nullopt;
    if (const auto list = children_.find(parent->second); list != children_.end()) {
      const auto& siblings = list->second;
      auto it = std::find(siblings.rbegin(), siblings.rend(), current);
      if (it != siblings.rend()) {
        for (++it; it != siblings.rend(); ++it) {
          if (const auto found = last_laid_out_in(*it)) return found;
        }
      }
    }
    if (parent->second == ancestor) return std::nullopt;
    current = parent->second;
  }
  return std::nullopt;
}

std::optional<ElementId> Renderer::last_laid_out_in(ElementId id) const {
  // The last node in tree order that has a layout node of its own, not looking below it; a
  // window has its own layout tree and is skipped whole.
  std::vector<ElementId> pending{id};
  // Bounded by the number of attached nodes, so a cycle in the records cannot hang the walk.
  for (std::size_t visits = 0; !pending.empty() && visits <= parents_.size(); ++visits) {
    const ElementId current = pending.back();
    pending.pop_back();
    if (layout_.contains(current)) {
      if (tag_of(current) != kWindowTag) return current;
      continue;
    }
    if (const auto list = children_.find(current); list != children_.end()) {
      pending.insert(pending.end(), list->second.begin(), list->second.end());
    }
  }
  return std::nullopt;
}

void Renderer::forget(ElementId id) {
  unlink_from_parent(id);
  std::vector<ElementId> pending{id};
  while (!pending.empty()) {
    const ElementId current = pending.back();
    pending.pop_back();
    layout_.remove(current);
    parents_.erase(current);
    tags_.erase(current);
    window_sizes_.erase(current);
    pending_styles_.erase(current);
    placeholders_.erase(current);
    slots_.erase(current);
    unlaid_.erase(current);
    runtime_ids_.erase(current);
    test_ids_.erase(current);
    input_sequences_.erase(current);
    // Taking the list out before visiting it ends the walk even if the records hold a cycle.
    if (auto list = children_.extract(current)) {
      pending.insert(pending.end(), list.mapped().begin(), list.mapped().end());
    }
  }
}

}  // namespace core
