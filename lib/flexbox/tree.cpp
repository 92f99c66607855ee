/*
 * Implements Tree over a detail::Store reached through a pimpl. Nodes live in a vector, and a
 * NodeId holds the slot index in its low 32 bits and a generation in its high 32 bits. The store's
 * find maps an id to its node or to nullptr, which each public method here treats as an unknown
 * id. Removed slots go on free_slots and are reused with a higher generation. Style and child-list
 * changes call mark_dirty, and compute passes the root's index to detail::compute_root, which
 * fills each node's rounded and unrounded layout.
 */
#include "lib/flexbox/tree.h"

#include <algorithm>

#include "lib/flexbox/node_store.h"

namespace flexbox {

namespace detail {
void compute_root(Store& store, std::uint32_t root, float available_width, float available_height);
}

struct Tree::Impl {
  detail::Store store;
};

namespace {

const Style kDefaultStyle{};

// Takes n out of its parent's child list and marks that parent dirty, since its list changed; a
// node without a parent is left as it is.
void detach(detail::Store& store, detail::Node& n) {
  if (n.parent == detail::kNoIndex) return;
  auto& siblings = store.at(n.parent).children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), n.id));
  store.mark_dirty(n.parent);
  n.parent = detail::kNoIndex;
}

}  // namespace

Tree::Tree() : Tree(16) {}

Tree::Tree(std::size_t capacity) : impl_(std::make_unique<Impl>()) {
  impl_->store.nodes.reserve(capacity);
}

Tree::~Tree() = default;
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

NodeId Tree::create_node(const Style& style) {
  auto& s = impl_->store;
  std::uint32_t i;
  // Starting the generation at 1 keeps every real id nonzero.
  std::uint64_t generation = 1;
  // A reused slot gets the old generation plus one, so slot 3 first handed out as (1 << 32) | 3
  // comes back as (2 << 32) | 3, and the removed id stays unknown. The slot is reset so no
  // children or layout carry over.
  if (!s.free_slots.empty()) {
    i = s.free_slots.back();
    s.free_slots.pop_back();
    generation = (s.nodes[i].id.value >> 32) + 1;
    s.nodes[i] = detail::Node{};
  } else {
    i = static_cast<std::uint32_t>(s.nodes.size());
    s.nodes.emplace_back();
  }
  detail::Node& n = s.nodes[i];
  n.style = style;
  n.id = NodeId{(generation << 32) | i};
  n.alive = true;
  ++s.live;
  return n.id;
}

bool Tree::contains(NodeId node) const { return impl_->store.find(node) != nullptr; }

std::size_t Tree::node_count() const { return impl_->store.live; }

bool Tree::append_child(NodeId parent, NodeId child) {
  return insert_child(parent, static_cast<std::size_t>(-1), child);
}

bool Tree::insert_child(NodeId parent, std::size_t index, NodeId child) {
  auto& s = impl_->store;
  detail::Node* p = s.find(parent);
  detail::Node* c = s.find(child);
  if (p == nullptr || c == nullptr) return false;
  // Refuse to make a node its own ancestor.
  for (std::uint32_t i = detail::index_of(parent); i != detail::kNoIndex; i = s.at(i).parent) {
    if (i == detail::index_of(child)) return false;
  }
  // Detaching before clamping matters when child already sits under parent: for children {b, c},
  // inserting c at 0 first leaves {b}, then gives {c, b} with no duplicate. The SIZE_MAX index
  // from append_child clamps to the end.
  detach(s, *c);
  index = std::min(index, p->children.size());
  p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(index), child);
  c->parent = detail::index_of(parent);
  s.mark_dirty(detail::index_of(parent));
  return true;
}

bool Tree::remove(NodeId node) {
  auto& s = impl_->store;
  detail::Node* n = s.find(node);
  if (n == nullptr) return false;
  detach(s, *n);
  // The removed node's children keep their slots and become roots; its own slot stays dead until
  // create_node reuses it.
  for (NodeId child : n->children) s.at(detail::index_of(child)).parent = detail::kNoIndex;
  n->children = {};
  n->alive = false;
  s.free_slots.push_back(detail::index_of(node));
  --s.live;
  return true;
}

bool Tree::set_style(NodeId node, const Style& style) {
  auto& s = impl_->store;
  detail::Node* n = s.find(node);
  if (n == nullptr) return false;
  // Only a real change marks the node dirty, so setting an equal style keeps the cached results.
  if (n->style != style) {
    n->style = style;
    s.mark_dirty(detail::index_of(node));
  }
  return true;
}

const Style& Tree::style(NodeId node) const {
  const detail::Node* n = impl_->store.find(node);
  return n != nullptr ? n->style : kDefaultStyle;
}

// The span views the node's own vector, so any later change to that node's children invalidates
// it.
std::span<const NodeId> Tree::children(NodeId node) const {
  const detail::Node* n = impl_->store.find(node);
  if (n == nullptr) return {};
  return n->children;
}

std::optional<NodeId> Tree::parent(NodeId node) const {
  const detail::Node* n = impl_->store.find(node);
  if (n == nullptr || n->parent == detail::kNoIndex) return std::nullopt;
  return impl_->store.nodes[n->parent].id;
}

void Tree::compute(NodeId root, float available_width, float available_height) {
  if (!contains(root)) return;
  detail::compute_root(impl_->store, detail::index_of(root), available_width, available_height);
}

Layout Tree::layout(NodeId node) const {
  const detail::Node* n = impl_->store.find(node);
  return n != nullptr ? n->rounded : Layout{};
}

Layout Tree::unrounded_layout(NodeId node) const {
  const detail::Node* n = impl_->store.find(node);
  return n != nullptr ? n->unrounded : Layout{};
}

}  // namespace flexbox
