// LayoutTree: the layout nodes of the renderer's elements. A handle (move-only), owned by the
// Renderer and confined, like it, to whoever holds the application lock.
//
// Each window element is the root of a tree of layout nodes, one node per laid-out element,
// kept in a flexbox::Tree whose computed layouts are rounded to whole points. The tree maps
// element ids to their nodes and back. Every operation takes element ids; an element without
// a node makes an operation do nothing (and return false or an empty result).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/boundary/render_command.h"
#include "lib/flexbox/style.h"
#include "lib/flexbox/tree.h"

namespace core {

// One element's frame after a layout: x and y relative to its layout parent. A value.
struct LayoutRect {
  ElementId id = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  bool operator==(const LayoutRect&) const = default;
};

// The style of an element that shows nothing: the default style with display none, so that it
// takes no space and gets a zero frame.
flexbox::Style placeholder_style();

class LayoutTree {
 public:
  LayoutTree();
  LayoutTree(LayoutTree&&) noexcept = default;
  LayoutTree& operator=(LayoutTree&&) noexcept = default;

  // A parentless node with the default style for `element` (a window). False when the element
  // already has a node.
  bool create_root(ElementId element);

  bool contains(ElementId element) const;

  // A new node with `style` for `element` as a child of `parent`'s node, placed directly after
  // the node of `after` (nullopt: as the first child; an `after` that is no child of that node:
  // as the last child). Nothing is created (false) when `parent` has no node or `element`
  // already has one.
  bool create_child(ElementId element, const flexbox::Style& style, ElementId parent,
                    std::optional<ElementId> after);

  // Moves `element`'s existing node, out of wherever it was, to the same place that
  // create_child would give a new one. False when either has no node or the move would make the
  // node its own ancestor.
  bool move_child(ElementId element, ElementId parent, std::optional<ElementId> after);

  // Replaces the element's style; the engine recomputes the node and its ancestors next time.
  bool set_style(ElementId element, const flexbox::Style& style);
  bool set_placeholder_style(ElementId element);

  // Removes the element's node from the tree and from the maps. The nodes of its children stay
  // in the tree, detached.
  bool remove(ElementId element);

  // Lays the window's node out as a root in the available space, rounded, and returns the frame
  // of every element in its tree: depth first, parents before children, children in order,
  // starting with the window itself. Empty when the window has no node.
  std::vector<LayoutRect> compute(ElementId window, float available_width,
                                  float available_height);

  // The element's node identifier as the shell sees it in debug records; 0 without a node.
  std::uint64_t node_id(ElementId element) const;
  // The elements whose nodes are the children of `element`'s node, in order (for inspection).
  std::vector<ElementId> children(ElementId element) const;
  // The style of the element's node; nullopt without a node (for inspection).
  std::optional<flexbox::Style> style(ElementId element) const;
  std::size_t size() const { return nodes_.size(); }

 private:
  std::optional<flexbox::NodeId> node_of(ElementId element) const;
  bool place(flexbox::NodeId node, flexbox::NodeId parent, std::optional<ElementId> after);
  void collect(flexbox::NodeId node, std::vector<LayoutRect>& out) const;

  flexbox::Tree tree_;
  std::unordered_map<ElementId, flexbox::NodeId> nodes_;
  std::unordered_map<flexbox::NodeId, ElementId> elements_;
};

}  // namespace core
