// Tree: a flexbox layout tree. A handle (move-only) that owns its nodes, their styles and
// their computed layouts.
//
// Use: create nodes with a style, link them into trees, compute a root for a definite
// available width and height, then read each node's frame relative to its parent. Changing a
// style or a child list marks the node and its ancestors for recomputation; everything else
// keeps its computed results, so laying out an unchanged tree again costs next to nothing.
//
// Identifiers are stable for a node's life and never reused for another node: an id held
// after its node was removed is simply unknown. Every operation accepts any id; an unknown id
// makes it do nothing (and return false, an empty list or a zero layout). Layout never fails:
// non-finite or negative inputs are clamped.
//
// Not thread-safe: callers serialise all access (the renderer holds the application lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "lib/flexbox/style.h"

namespace flexbox {

// A node's identifier: a stable number, never 0 for a real node.
struct NodeId {
  std::uint64_t value = 0;
  bool operator==(const NodeId&) const = default;
};

// A frame: position of the border box relative to the parent's border box, and its size.
struct Layout {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const Layout&) const = default;
};

class Tree {
 public:
  Tree();
  // Room for `capacity` nodes before the store grows.
  explicit Tree(std::size_t capacity);
  ~Tree();
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // A new node without parent or children.
  NodeId create_node(const Style& style = {});
  bool contains(NodeId node) const;
  std::size_t node_count() const;

  // Makes `child` the last child of `parent` (or the child at `index`, clamped to the number of
  // children), first taking it out of its current parent. Refused (false) for unknown ids and
  // when `child` is `parent` or one of its ancestors.
  bool append_child(NodeId parent, NodeId child);
  bool insert_child(NodeId parent, std::size_t index, NodeId child);

  // Takes the node out of its parent and forgets it. Its children stay in the tree as roots
  // without a parent; remove them too when they are no longer wanted.
  bool remove(NodeId node);

  // Replaces the style; when it differs, the node and its ancestors are recomputed next time.
  bool set_style(NodeId node, const Style& style);
  // The node's style; the default style for an unknown id.
  const Style& style(NodeId node) const;

  std::span<const NodeId> children(NodeId node) const;
  std::optional<NodeId> parent(NodeId node) const;

  // Lays `root` out as the root of its tree in the available space and rounds the result. A
  // root whose width or height is auto takes exactly the available size, and percentages of
  // its children resolve against it. A non-finite available size counts as indefinite (an
  // auto root then takes its content size). The root sits at (0, 0); its margins are ignored.
  void compute(NodeId root, float available_width, float available_height);

  // The layout from the last compute, rounded to whole points: every edge is rounded in the
  // root's coordinates, half away from zero, and the frame is read back relative to the parent,
  // so adjacent siblings neither overlap nor leave gaps. Zero for an unknown or unlaid node.
  Layout layout(NodeId node) const;
  // The same layout before rounding.
  Layout unrounded_layout(NodeId node) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace flexbox

template <>
struct std::hash<flexbox::NodeId> {
  std::size_t operator()(flexbox::NodeId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
