// Internal: the node store behind Tree, and the cached results that make relayout cheap.
// Not part of the public interface; the layout phases work on it directly.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "lib/flexbox/style.h"
#include "lib/flexbox/tree.h"

namespace flexbox::detail {

inline constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();

// Border-box width and height.
struct Size {
  float width = 0;
  float height = 0;
};

// What a node's last layout was computed for: its border-box size, and whether each of its
// content sizes is definite (so that percentages of its children resolve against it). A node
// that is clean and asked again for the same input keeps its children's layouts untouched.
struct LayoutInput {
  float width = -1;
  float height = -1;
  bool height_definite = false;
  bool hidden = false;
  bool operator==(const LayoutInput&) const = default;
};

struct Node {
  Style style;
  NodeId id;  // generation in the high 32 bits, slot index in the low 32 bits
  std::uint32_t parent = kNoIndex;
  bool alive = false;
  std::vector<NodeId> children;

  // Invariants: a dirty node's ancestors are dirty; a node whose content size is stale has
  // ancestors whose content sizes are stale.
  bool dirty = true;
  bool content_valid = false;
  Size content;  // max-content border-box size; depends only on the subtree's styles

  LayoutInput input;      // valid when !dirty
  Layout unrounded;       // position set by the parent, size by the parent or the root sizing
  Layout rounded;
  bool rounding_stale = true;  // its subtree's rounded layouts need recomputing
  double abs_x = 0;            // absolute unrounded origin used by the last rounding
  double abs_y = 0;
};

inline std::uint32_t index_of(NodeId id) { return static_cast<std::uint32_t>(id.value); }

struct Store {
  std::vector<Node> nodes;
  std::vector<std::uint32_t> free_slots;
  std::size_t live = 0;

  Node* find(NodeId id) {
    std::uint32_t i = index_of(id);
    if (i >= nodes.size() || !nodes[i].alive || nodes[i].id != id) return nullptr;
    return &nodes[i];
  }
  const Node* find(NodeId id) const { return const_cast<Store*>(this)->find(id); }
  Node& at(std::uint32_t i) { return nodes[i]; }

  // Marks the node and its ancestors for recomputation.
  void mark_dirty(std::uint32_t i) {
    while (i != kNoIndex) {
      Node& n = nodes[i];
      if (n.dirty && !n.content_valid) break;
      n.dirty = true;
      n.content_valid = false;
      i = n.parent;
    }
  }
};

}  // namespace flexbox::detail
