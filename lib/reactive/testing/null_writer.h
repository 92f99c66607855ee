// NullWriter: a MutationWriter that does nothing, for benchmarks of the runtime alone.
#pragma once

#include "lib/reactive/mutation_writer.h"

namespace reactive::testing {

// Every override has an empty body, so a call costs only its virtual dispatch. Unlike
// RecordingWriter, it keeps no count of stacked nodes and writes no lines, so an operation that
// takes more nodes than were stacked passes without any trace.
class NullWriter final : public MutationWriter {
 public:
  void instantiate_root(const Template&, std::size_t, NodeId) override {}
  void bind_path(NodePath, NodeId) override {}
  void make_placeholder(NodeId) override {}
  void make_text(std::string_view, NodeId) override {}
  void change_text(std::string_view, NodeId) override {}
  void append_stacked(NodeId, std::size_t) override {}
  void replace_with_stacked(NodeId, std::size_t) override {}
  void fill_slot(NodePath, std::size_t) override {}
  void insert_stacked_after(NodeId, std::size_t) override {}
  void insert_stacked_before(NodeId, std::size_t) override {}
  void apply_attribute(std::string_view, const AttributeValue&, NodeId) override {}
  void add_listener(std::string_view, NodeId) override {}
  void drop_listener(std::string_view, NodeId) override {}
  void discard_node(NodeId) override {}
  void stack_node(NodeId) override {}
};

}  // namespace reactive::testing
