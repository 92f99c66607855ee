// RecordingWriter: a MutationWriter that writes each call down as one line of text, for tests
// that compare what the runtime emitted with an expected list. It also checks the node stack:
// an operation that takes more stacked nodes than were pushed is recorded as a fault.
//
// Line forms (values: "text" quoted, numbers as written by std::to_string for integers and
// %g for floats, true/false, <listener>, <typed>, <none>):
//   instantiate_root <tag a="x"> 0 -> 3      bind_path [0,1] -> 4     make_text "hi" -> 5
//   make_placeholder -> 6    change_text "x" 5    append_stacked 0 1    replace_with_stacked 3 1
//   fill_slot [0] 1    insert_stacked_after 3 2    insert_stacked_before 3 2
//   apply_attribute title="Home" 3    add_listener click 3    drop_listener click 3
//   discard_node 3    stack_node 3
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lib/reactive/mutation_writer.h"

namespace reactive::testing {

class RecordingWriter final : public MutationWriter {
 public:
  void instantiate_root(const Template& tmpl, std::size_t root_index, NodeId id) override;
  void bind_path(NodePath path, NodeId id) override;
  void make_placeholder(NodeId id) override;
  void make_text(std::string_view text, NodeId id) override;
  void change_text(std::string_view text, NodeId id) override;
  void append_stacked(NodeId id, std::size_t count) override;
  void replace_with_stacked(NodeId id, std::size_t count) override;
  void fill_slot(NodePath path, std::size_t count) override;
  void insert_stacked_after(NodeId id, std::size_t count) override;
  void insert_stacked_before(NodeId id, std::size_t count) override;
  void apply_attribute(std::string_view name, const AttributeValue& value, NodeId id) override;
  void add_listener(std::string_view event, NodeId id) override;
  void drop_listener(std::string_view event, NodeId id) override;
  void discard_node(NodeId id) override;
  void stack_node(NodeId id) override;

  // The lines recorded since the last take(), which clears them.
  std::vector<std::string> take();
  const std::vector<std::string>& lines() const { return lines_; }
  // Nodes pushed and not yet taken off the node stack.
  std::size_t stack_depth() const { return depth_; }

 private:
  void pop(std::size_t count);
  std::vector<std::string> lines_;
  std::size_t depth_ = 0;
};

// The text form of a value, as in the lines above.
std::string describe(const AttributeValue& value);

}  // namespace reactive::testing
