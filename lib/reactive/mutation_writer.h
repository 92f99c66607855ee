// The interface through which the component runtime reports changes of its virtual element
// tree. The core's renderer implements it; a recording writer implements it for tests.
//
// Contract (what every implementation may rely on):
// - Node ids are the runtime's own, reused after nodes go away; the root of the tree is 0.
// - The node stack is balanced by each mutation sequence: the runtime never asks for more
//   stacked nodes than it pushed, and never names a template root that does not exist.
// - Only text can be a static attribute of a template; every other value arrives through
//   apply_attribute, even when constant, and only when it changed.
// - Event names come without the "on" prefix ("click", "input", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/reactive/attribute_value.h"
#include "lib/reactive/template.h"

namespace reactive {

// The runtime's identifier of a mounted node.
using NodeId = std::uint64_t;

// Bytes leading from a template root to one of its nodes, each an index into the children of
// the node reached so far (the root's own index is not part of it).
using NodePath = std::span<const std::uint8_t>;

class MutationWriter {
 public:
  virtual ~MutationWriter() = default;

  // Builds root `root_index` of `tmpl`, maps `id` to it and pushes it on the node stack.
  virtual void instantiate_root(const Template& tmpl, std::size_t root_index, NodeId id) = 0;
  // Maps `id` to the node at `path` inside the root instantiated last.
  virtual void bind_path(NodePath path, NodeId id) = 0;
  virtual void make_placeholder(NodeId id) = 0;
  virtual void make_text(std::string_view text, NodeId id) = 0;
  virtual void change_text(std::string_view text, NodeId id) = 0;
  // Appends the top `count` stacked nodes (deepest first) as children of `id`.
  virtual void append_stacked(NodeId id, std::size_t count) = 0;
  // Replaces `id` by the top `count` stacked nodes.
  virtual void replace_with_stacked(NodeId id, std::size_t count) = 0;
  // Replaces the slot at `path` of a loaded template root by the top `count` stacked nodes.
  virtual void fill_slot(NodePath path, std::size_t count) = 0;
  virtual void insert_stacked_after(NodeId id, std::size_t count) = 0;
  virtual void insert_stacked_before(NodeId id, std::size_t count) = 0;
  virtual void apply_attribute(std::string_view name, const AttributeValue& value, NodeId id) = 0;
  virtual void add_listener(std::string_view event, NodeId id) = 0;
  virtual void drop_listener(std::string_view event, NodeId id) = 0;
  virtual void discard_node(NodeId id) = 0;
  // Pushes the node `id` on the node stack.
  virtual void stack_node(NodeId id) = 0;
};

}  // namespace reactive
