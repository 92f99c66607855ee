/*
 * Turns each MutationWriter call into one line of text in lines_, so tests can compare what a
 * render emitted with an expected list. Alongside, depth_ counts the nodes the writer's stack
 * would hold. instantiate_root, make_placeholder, make_text and stack_node each add one.
 * append_stacked, replace_with_stacked, fill_slot and the two insert calls take `count` through
 * pop. Other calls leave depth_ alone. take hands back the lines gathered since the last take and
 * leaves the list empty, while depth_ carries over.
 */
#include "lib/reactive/testing/recording_writer.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace reactive::testing {

namespace {

// A path of 0 then 2 gives "[0,2]"; an empty path gives "[]".
std::string path_text(NodePath path) {
  std::string s = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) s += ",";
    s += std::to_string(path[i]);
  }
  return s + "]";
}

// Adds no escaping, so the text appears between the quotes exactly as given.
std::string quoted(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 2);
  s += '"';
  s += text;
  s += '"';
  return s;
}

// Joins the parts into one line (appending, which also keeps GCC's -Wrestrict quiet).
std::string line(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

std::string num(std::size_t n) { return std::to_string(n); }

}  // namespace

// Strings and SharedText are quoted, so "bc" prints as "bc" in quotes. A double goes through %g,
// so 40.0 prints as 40 and 0.1 as 0.1.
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
    std::string operator()(const SharedText& s) const { return quoted(s.str()); }
  };
  return std::visit(Visitor{}, value);
}

// Taking more than is stacked records a FAULT line, for example "FAULT: took 2 of 1 stacked
// nodes". It then resets depth_ to zero rather than letting the unsigned count wrap round, so
// later calls are judged from an empty stack.
void RecordingWriter::pop(std::size_t count) {
  if (count > depth_) {
    lines_.push_back(line({"FAULT: took ", num(count), " of ", num(depth_), " stacked nodes"}));
    depth_ = 0;
    return;
  }
  depth_ -= count;
}

void RecordingWriter::instantiate_root(const Template& tmpl, std::size_t root_index, NodeId id) {
  std::string s = "instantiate_root <";
  // An out-of-range root_index writes the FAULT text inside the angle brackets, yet still counts
  // one stacked node.
  if (root_index < tmpl.roots.size()) {
    const TemplateNode& root = tmpl.roots[root_index];
    s += root.value;
    for (const auto& [name, value] : root.attributes) s += line({" ", name, "=", quoted(value)});
  } else {
    s += "FAULT: no such root";
  }
  s += line({"> ", num(root_index), " -> ", num(id)});
  lines_.push_back(std::move(s));
  ++depth_;
}

void RecordingWriter::bind_path(NodePath path, NodeId id) {
  lines_.push_back(line({"bind_path ", path_text(path), " -> ", num(id)}));
}

// Like make_text and instantiate_root, this records a node pushed onto the stack for a later
// append or replace to take.
void RecordingWriter::make_placeholder(NodeId id) {
  lines_.push_back(line({"make_placeholder -> ", num(id)}));
  ++depth_;
}

void RecordingWriter::make_text(std::string_view text, NodeId id) {
  lines_.push_back(line({"make_text ", quoted(text), " -> ", num(id)}));
  ++depth_;
}

void RecordingWriter::change_text(std::string_view text, NodeId id) {
  lines_.push_back(line({"change_text ", quoted(text), " ", num(id)}));
}

void RecordingWriter::append_stacked(NodeId id, std::size_t count) {
  lines_.push_back(line({"append_stacked ", num(id), " ", num(count)}));
  pop(count);
}

void RecordingWriter::replace_with_stacked(NodeId id, std::size_t count) {
  lines_.push_back(line({"replace_with_stacked ", num(id), " ", num(count)}));
  pop(count);
}

void RecordingWriter::fill_slot(NodePath path, std::size_t count) {
  lines_.push_back(line({"fill_slot ", path_text(path), " ", num(count)}));
  pop(count);
}

void RecordingWriter::insert_stacked_after(NodeId id, std::size_t count) {
  lines_.push_back(line({"insert_stacked_after ", num(id), " ", num(count)}));
  pop(count);
}

void RecordingWriter::insert_stacked_before(NodeId id, std::size_t count) {
  lines_.push_back(line({"insert_stacked_before ", num(id), " ", num(count)}));
  pop(count);
}

void RecordingWriter::apply_attribute(std::string_view name, const AttributeValue& value, NodeId id) {
  lines_.push_back(line({"apply_attribute ", name, "=", describe(value), " ", num(id)}));
}

void RecordingWriter::add_listener(std::string_view event, NodeId id) {
  lines_.push_back(line({"add_listener ", event, " ", num(id)}));
}

void RecordingWriter::drop_listener(std::string_view event, NodeId id) {
  lines_.push_back(line({"drop_listener ", event, " ", num(id)}));
}

void RecordingWriter::discard_node(NodeId id) {
  lines_.push_back(line({"discard_node ", num(id)}));
}

// Pushes an existing node back onto the stack, so the next taking call can move it.
void RecordingWriter::stack_node(NodeId id) {
  lines_.push_back(line({"stack_node ", num(id)}));
  ++depth_;
}

std::vector<std::string> RecordingWriter::take() { return std::exchange(lines_, {}); }

}  // namespace reactive::testing
