// Creating, diffing and removing mounted descriptions: everything the runtime tells the
// MutationWriter.
#include <algorithm>
#include <cassert>
#include <variant>

#include "lib/reactive/runtime.h"

namespace reactive {

namespace {

// Names are usually the same literal: compare addresses before contents.
bool same_name(std::string_view a, std::string_view b) {
  // Equal pointers and lengths mean the same literal; otherwise the contents decide.
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

bool is_placeholder_like(Node::Kind k) {
  // A placeholder and a suspended node have the same shape, so switching between them only updates
  // the description.
  return k == Node::Kind::placeholder || k == Node::Kind::suspended;
}

bool same_static_attrs(const std::vector<Attr>& a, const std::vector<Attr>& b) {
  // Returns the index of the next static attribute at or after i, or v.size(). The loop below
  // compares the static attributes pairwise in order, and both lists must run out together.
  auto next_static = [](const std::vector<Attr>& v, std::size_t i) {
    while (i < v.size() && !v[i].is_static) ++i;
    return i;
  };
  std::size_t i = next_static(a, 0);
  std::size_t j = next_static(b, 0);
  while (i < a.size() && j < b.size()) {
    if (!same_name(a[i].name, b[j].name) || a[i].value != b[j].value) return false;
    i = next_static(a, i + 1);
    j = next_static(b, j + 1);
  }
  return i == a.size() && j == b.size();
}

// Matches only dynamic attributes, by name and by whether each is a listener, and returns the
// first match.
const Attr* find_attr(const std::vector<Attr>& attrs, const Attr& like) {
  for (const Attr& a : attrs) {
    if (!a.is_static && same_name(a.name, like.name) && a.is_listener() == like.is_listener()) {
      return &a;
    }
  }
  return nullptr;
}

}  // namespace

bool Runtime::same_shape(const Node& a, const Node& b) const {
  if (is_placeholder_like(a.kind_) && is_placeholder_like(b.kind_)) return true;
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Node::Kind::element:
      // Static attributes come from the template, so a difference in them forces a new element;
      // dynamic attributes are diffed in place.
      return same_name(a.tag_, b.tag_) && a.text_ == b.text_ && a.has_static_ == b.has_static_ &&
             (!a.has_static_ || same_static_attrs(a.attrs_, b.attrs_));
    case Node::Kind::component:
      // `a` is the mounted node, whose component description was moved into its scope by
      // create_component, so its description is read from scope_->desc.
      return a.text_ == b.text_ && a.scope_->desc->same_component(*b.component_);
    default:
      return true;
  }
}

// Returns how many root nodes were pushed onto the writer's stack. A fragment that produces none
// gets a placeholder of its own, so every description occupies at least one position.
std::size_t Runtime::create(Node& node, NodeId parent, Scope* owner) {
  switch (node.kind_) {
    case Node::Kind::element:
      return create_element(node, parent, owner);
    case Node::Kind::text:
      node.id_ = alloc_node(parent, owner, &node);
      writer_->make_text(node.text_, node.id_);
      return 1;
    case Node::Kind::placeholder:
    case Node::Kind::suspended:
      node.id_ = alloc_node(parent, owner, &node);
      writer_->make_placeholder(node.id_);
      return 1;
    case Node::Kind::fragment: {
      std::size_t count = 0;
      for (Node& child : node.children_) count += create(child, parent, owner);
      if (count > 0) return count;
      node.id_ = alloc_node(parent, owner, &node);
      writer_->make_placeholder(node.id_);
      return 1;
    }
    case Node::Kind::component:
      return create_component(node, parent, owner);
  }
  return 0;
}

std::size_t Runtime::create_element(Node& node, NodeId parent, Scope* owner) {
  const Template& tmpl = templates_.get(node.tag_, node.attrs_);
  const NodeId id = alloc_node(parent, owner, &node);
  node.id_ = id;
  // The template already carries the static attributes. Only dynamic ones are applied below, and a
  // std::monostate value means the attribute is unset and is skipped.
  writer_->instantiate_root(tmpl, 0, id);
  for (const Attr& a : node.attrs_) {
    if (a.is_static) continue;
    if (a.is_listener()) {
      writer_->add_listener(a.name, id);
    } else if (!std::holds_alternative<std::monostate>(a.value)) {
      writer_->apply_attribute(a.name, a.value, id);
    }
  }
  std::size_t count = 0;
  for (Node& child : node.children_) count += create(child, id, owner);
  // Children are created onto the stack and then appended together; for example, three children
  // give append_stacked(id, 3).
  if (count > 0) writer_->append_stacked(id, count);
  return 1;
}

std::size_t Runtime::create_component(Node& node, NodeId parent, Scope* owner) {
  Scope* scope = new_scope(owner, parent, std::move(node.component_));
  node.scope_ = scope;
  Node out = render_scope(*scope);
  // A first render that suspends mounts a placeholder; the node kept as output is that
  // placeholder.
  if (out.kind_ == Node::Kind::suspended) out = placeholder();
  scope->output = std::make_unique<Node>(std::move(out));
  // The output's nodes are owned by the new scope, not by `owner`.
  return create(*scope->output, parent, scope);
}

void Runtime::diff(Node& old_node, Node& new_node, NodeId parent, Scope* owner) {
  if (!same_shape(old_node, new_node)) {
    replace(old_node, new_node, parent, owner);
    return;
  }
  switch (new_node.kind_) {
    case Node::Kind::element:
      // The old description is about to be discarded, so the node table must point at the new one.
      new_node.id_ = old_node.id_;
      nodes_[new_node.id_].desc = &new_node;
      diff_attributes(old_node, new_node, new_node.id_);
      diff_children(old_node, new_node, new_node.id_, owner);
      return;
    case Node::Kind::text:
      new_node.id_ = old_node.id_;
      nodes_[new_node.id_].desc = &new_node;
      if (old_node.text_ != new_node.text_) writer_->change_text(new_node.text_, new_node.id_);
      return;
    case Node::Kind::placeholder:
    case Node::Kind::suspended:
      new_node.id_ = old_node.id_;
      nodes_[new_node.id_].desc = &new_node;
      return;
    case Node::Kind::fragment:
      diff_fragment(old_node, new_node, parent, owner);
      return;
    case Node::Kind::component: {
      // The scope moves to the new description, and nulling it on the old node keeps unmount from
      // destroying it.
      Scope* scope = std::exchange(old_node.scope_, nullptr);
      new_node.scope_ = scope;
      const bool props_changed = !scope->desc->same_props(*new_node.component_);
      if (props_changed) {
        scope->desc = std::move(new_node.component_);
      } else {
        new_node.component_.reset();
      }
      // An instance re-renders only when its props changed or it is dirty; otherwise its mounted
      // output stays as it is.
      if (props_changed || scope->dirty) rerender(*scope);
      return;
    }
  }
}

void Runtime::diff_attributes(const Node& old_node, const Node& new_node, NodeId id) {
  const std::vector<Attr>& olds = old_node.attrs_;
  const std::vector<Attr>& news = new_node.attrs_;
  // Aligned means the same count, and at each index the same name, listener kind and static flag.
  bool aligned = olds.size() == news.size();
  for (std::size_t i = 0; aligned && i < news.size(); ++i) {
    aligned = same_name(olds[i].name, news[i].name) &&
              olds[i].is_listener() == news[i].is_listener() &&
              olds[i].is_static == news[i].is_static;
  }
  if (aligned) {
    // The common case: the same attributes in the same order. A listener's closure is swapped
    // silently (the description holding it replaces the old one).
    for (std::size_t i = 0; i < news.size(); ++i) {
      const Attr& a = news[i];
      if (a.is_static || a.is_listener()) continue;
      // Values are compared with ==, so applying an unchanged value is skipped.
      if (!(olds[i].value == a.value)) writer_->apply_attribute(a.name, a.value, id);
    }
    return;
  }
  // Unaligned path. A new listener is added only if none of that name existed before. A value is
  // applied when it is new and set, or when it differs from the old one.
  for (const Attr& a : news) {
    if (a.is_static) continue;
    const Attr* before = find_attr(olds, a);
    if (a.is_listener()) {
      if (before == nullptr) writer_->add_listener(a.name, id);
    } else if (before == nullptr) {
      if (!std::holds_alternative<std::monostate>(a.value)) writer_->apply_attribute(a.name, a.value, id);
    } else if (!(before->value == a.value)) {
      writer_->apply_attribute(a.name, a.value, id);
    }
  }
  // Old attributes missing from the new list are removed: listeners are dropped, and a set value
  // is cleared by applying a default AttributeValue.
  for (const Attr& b : olds) {
    if (b.is_static || find_attr(news, b) != nullptr) continue;
    if (b.is_listener()) {
      writer_->drop_listener(b.name, id);
    } else if (!std::holds_alternative<std::monostate>(b.value)) {
      writer_->apply_attribute(b.name, AttributeValue(), id);
    }
  }
}

void Runtime::diff_children(Node& old_node, Node& new_node, NodeId parent, Scope* owner) {
  std::vector<Node>& olds = old_node.children_;
  std::vector<Node>& news = new_node.children_;
  const std::size_t common = std::min(olds.size(), news.size());
  // Children are matched by position, not by key, so inserting at the front diffs every later
  // child against a different one.
  for (std::size_t i = 0; i < common; ++i) diff(olds[i], news[i], parent, owner);
  for (std::size_t i = common; i < olds.size(); ++i) remove(olds[i]);
  if (news.size() > common) {
    std::size_t count = 0;
    for (std::size_t i = common; i < news.size(); ++i) count += create(news[i], parent, owner);
    // New trailing children go at the end of the parent element.
    writer_->append_stacked(parent, count);
  }
}

void Runtime::diff_fragment(Node& old_node, Node& new_node, NodeId parent, Scope* owner) {
  std::vector<Node>& olds = old_node.children_;
  std::vector<Node>& news = new_node.children_;
  // Two empty fragments are both single placeholders, so the id is kept.
  if (olds.empty() && news.empty()) {
    new_node.id_ = old_node.id_;
    nodes_[new_node.id_].desc = &new_node;
    return;
  }
  if (olds.empty() || news.empty()) {
    // A placeholder on one side: replace as a whole.
    replace(old_node, new_node, parent, owner);
    return;
  }
  const std::size_t common = std::min(olds.size(), news.size());
  for (std::size_t i = 0; i < common; ++i) diff(olds[i], news[i], parent, owner);
  for (std::size_t i = common; i < olds.size(); ++i) remove(olds[i]);
  if (news.size() > common) {
    // A fragment has no element of its own, so new children are inserted after the last root of
    // the last kept child. `common` is at least 1 here because neither side is empty.
    const NodeId anchor = last_root(news[common - 1]);
    std::size_t count = 0;
    for (std::size_t i = common; i < news.size(); ++i) count += create(news[i], parent, owner);
    writer_->insert_stacked_after(anchor, count);
  }
}

void Runtime::replace(Node& old_node, Node& new_node, NodeId parent, Scope* owner) {
  std::vector<NodeId> old_roots;
  // The old roots are collected before anything is created, while the old description still points
  // at them.
  roots_of(old_node, old_roots);
  assert(!old_roots.empty());
  const std::size_t count = create(new_node, parent, owner);
  // The first old root is replaced by the whole new stack, and any further old roots are
  // discarded. Only after the writer has these commands does unmount free the old ids and scopes.
  writer_->replace_with_stacked(old_roots.front(), count);
  for (std::size_t i = 1; i < old_roots.size(); ++i) writer_->discard_node(old_roots[i]);
  unmount(old_node);
}

void Runtime::remove(Node& node) {
  std::vector<NodeId> roots;
  roots_of(node, roots);
  for (NodeId id : roots) writer_->discard_node(id);
  unmount(node);
}

void Runtime::unmount(Node& node) {
  switch (node.kind_) {
    case Node::Kind::element:
      for (Node& child : node.children_) unmount(child);
      free_node(node.id_);
      break;
    case Node::Kind::text:
    case Node::Kind::placeholder:
    case Node::Kind::suspended:
      free_node(node.id_);
      break;
    case Node::Kind::fragment:
      for (Node& child : node.children_) unmount(child);
      // Only an empty fragment has an id of its own: the placeholder that create gave it.
      if (node.children_.empty()) free_node(node.id_);
      break;
    case Node::Kind::component:
      if (node.scope_ != nullptr) destroy_scope(std::exchange(node.scope_, nullptr));
      break;
  }
  node.id_ = 0;
}

void Runtime::roots_of(const Node& node, std::vector<NodeId>& out) const {
  switch (node.kind_) {
    case Node::Kind::fragment:
      if (node.children_.empty()) {
        out.push_back(node.id_);
      } else {
        for (const Node& child : node.children_) roots_of(child, out);
      }
      return;
    case Node::Kind::component:
      // A component has no node of its own; its roots are those of its current output.
      roots_of(*node.scope_->output, out);
      return;
    default:
      out.push_back(node.id_);
      return;
  }
}

NodeId Runtime::last_root(const Node& node) const {
  switch (node.kind_) {
    case Node::Kind::fragment:
      return node.children_.empty() ? node.id_ : last_root(node.children_.back());
    case Node::Kind::component:
      return last_root(*node.scope_->output);
    default:
      return node.id_;
  }
}

}  // namespace reactive
