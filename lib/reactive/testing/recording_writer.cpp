#include "lib/reactive/testing/recording_writer.h"

#include <cstdio>
#include <utility>

namespace reactive::testing {

namespace {

std::string path_text(NodePath path) {
  std::string s = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) s += ",";
    s += std::to_string(path[i]);
  }
  return s + "]";
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string describe(const AttributeValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "<none>"; }
    std::string operator()(const std::string& s) const { return quoted(s); }
    std::string operator()(double d) const {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", d);
      return buf;
    }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(ListenerMark) const { return "<listener>"; }
    std::string operator()(const Opaque&) const { return "<typed>"; }
  };
  return std::visit(Visitor{}, value);
}

void RecordingWriter::pop(std::size_t count) {
  if (count > depth_) {
    lines_.push_back("FAULT: took " + std::to_string(count) + " of " + std::to_string(depth_) +
                     " stacked nodes");
    depth_ = 0;
    return;
  }
  depth_ -= count;
}

void RecordingWriter::instantiate_root(const Template& tmpl, std::size_t root_index, NodeId id) {
  std::string s = "instantiate_root <";
  if (root_index < tmpl.roots.size()) {
    const TemplateNode& root = tmpl.roots[root_index];
    s += root.value;
    for (const auto& [name, value] : root.attributes) s += " " + name + "=" + quoted(value);
  } else {
    s += "FAULT: no such root";
  }
  s += "> " + std::to_string(root_index) + " -> " + std::to_string(id);
  lines_.push_back(std::move(s));
  ++depth_;
}

void RecordingWriter::bind_path(NodePath path, NodeId id) {
  lines_.push_back("bind_path " + path_text(path) + " -> " + std::to_string(id));
}

void RecordingWriter::make_placeholder(NodeId id) {
  lines_.push_back("make_placeholder -> " + std::to_string(id));
  ++depth_;
}

void RecordingWriter::make_text(std::string_view text, NodeId id) {
  lines_.push_back("make_text " + quoted(text) + " -> " + std::to_string(id));
  ++depth_;
}

void RecordingWriter::change_text(std::string_view text, NodeId id) {
  lines_.push_back("change_text " + quoted(text) + " " + std::to_string(id));
}

void RecordingWriter::append_stacked(NodeId id, std::size_t count) {
  lines_.push_back("append_stacked " + std::to_string(id) + " " + std::to_string(count));
  pop(count);
}

void RecordingWriter::replace_with_stacked(NodeId id, std::size_t count) {
  lines_.push_back("replace_with_stacked " + std::to_string(id) + " " + std::to_string(count));
  pop(count);
}

void RecordingWriter::fill_slot(NodePath path, std::size_t count) {
  lines_.push_back("fill_slot " + path_text(path) + " " + std::to_string(count));
  pop(count);
}

void RecordingWriter::insert_stacked_after(NodeId id, std::size_t count) {
  lines_.push_back("insert_stacked_after " + std::to_string(id) + " " + std::to_string(count));
  pop(count);
}

void RecordingWriter::insert_stacked_before(NodeId id, std::size_t count) {
  lines_.push_back("insert_stacked_before " + std::to_string(id) + " " + std::to_string(count));
  pop(count);
}

void RecordingWriter::apply_attribute(std::string_view name, const AttributeValue& value, NodeId id) {
  lines_.push_back("apply_attribute " + std::string(name) + "=" + describe(value) + " " +
                   std::to_string(id));
}

void RecordingWriter::add_listener(std::string_view event, NodeId id) {
  lines_.push_back("add_listener " + std::string(event) + " " + std::to_string(id));
}

void RecordingWriter::drop_listener(std::string_view event, NodeId id) {
  lines_.push_back("drop_listener " + std::string(event) + " " + std::to_string(id));
}

void RecordingWriter::discard_node(NodeId id) {
  lines_.push_back("discard_node " + std::to_string(id));
}

void RecordingWriter::stack_node(NodeId id) {
  lines_.push_back("stack_node " + std::to_string(id));
  ++depth_;
}

std::vector<std::string> RecordingWriter::take() { return std::exchange(lines_, {}); }

}  // namespace reactive::testing
