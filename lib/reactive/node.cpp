/*
 * Builds the Node and Attr descriptions that render functions return. el() moves each attribute
 * and child out of the const elements of its braced lists through their mutable fields. It puts
 * them into buffers that take_buffer reuses from the per-thread Recycler whenever the runtime has
 * set one. The other builders only set a kind and one field, and key() stores the key in the same
 * string field that text nodes use for their text.
 */
#include "lib/reactive/node.h"

#include <cassert>
#include <utility>

namespace reactive {

// The text goes into the value and is_static is set, so el() records has_static_ and the attribute
// becomes part of the element's template.
Attr static_attr(Name name, std::string text) {
  Attr a;
  a.name = name.view();
  a.value = std::move(text);
  a.is_static = true;
  return a;
}

// The value is only a ListenerMark; the closure lives on the heap in `listener`, which is what
// makes is_listener() true.
Attr on(Name event, Listener listener) {
  Attr a;
  a.name = event.view();
  a.value = ListenerMark{};
  a.listener = std::make_unique<Listener>(std::move(listener));
  return a;
}

Node::~Node() = default;

// A function-local static, so key() can return a reference for text nodes, whose text_ holds text
// rather than a key.
const std::string& Node::empty_key() {
  static const std::string empty;
  return empty;
}

// The key shares text_ with a text node's text, which is why the assert admits only elements and
// components; the && qualifier lets it chain on the temporary that el() returns.
Node&& Node::key(std::string key) && {
  assert((kind_ == Kind::element || kind_ == Kind::component) && "only elements and components have keys");
  text_ = std::move(key);
  return std::move(*this);
}

namespace detail {
// Null on every thread until the runtime installs its recycler for a render.
Recycler*& current_recycler() {
  thread_local Recycler* recycler = nullptr;
  return recycler;
}
}  // namespace detail

namespace {
// The member pointer picks the attrs or children pool; n == 0 returns an unallocated vector
// without taking a pooled one, and reserve() grows a reused buffer that holds fewer than n.
template <class T>
std::vector<T> take_buffer(std::vector<std::vector<T>> detail::Recycler::*pool, std::size_t n) {
  std::vector<T> v;
  if (n == 0) return v;
  detail::Recycler* r = detail::current_recycler();
  if (r != nullptr && !(r->*pool).empty()) {
    v = std::move((r->*pool).back());
    (r->*pool).pop_back();
  }
  v.reserve(n);
  return v;
}
}  // namespace

// Attr has no copy, and list elements are const, so each field is moved through the mutable value
// and listener; has_static_ becomes true if any attribute is static.
Node el(Name tag, std::initializer_list<Attr> attrs, std::initializer_list<NodeArg> children) {
  Node n(Node::Kind::element);
  n.tag_ = tag.view();
  n.attrs_ = take_buffer(&detail::Recycler::attrs, attrs.size());
  for (const Attr& a : attrs) {
    n.has_static_ = n.has_static_ || a.is_static;
    Attr& moved = n.attrs_.emplace_back();
    moved.name = a.name;
    moved.value = std::move(a.value);
    moved.listener = std::move(a.listener);
    moved.is_static = a.is_static;
  }
  n.children_ = take_buffer(&detail::Recycler::children, children.size());
  for (const NodeArg& c : children) n.children_.push_back(std::move(c.node));
  return n;
}

Node text(std::string text) {
  Node n(Node::Kind::text);
  n.text_ = std::move(text);
  return n;
}

Node placeholder() { return Node(Node::Kind::placeholder); }

Node fragment(std::vector<Node> children) {
  Node n(Node::Kind::fragment);
  n.children_ = std::move(children);
  return n;
}

// Builds a plain vector, not a recycled one, and hands it to the vector overload.
Node fragment(std::initializer_list<NodeArg> children) {
  std::vector<Node> v;
  v.reserve(children.size());
  for (const NodeArg& c : children) v.push_back(std::move(c.node));
  return fragment(std::move(v));
}

Node suspended() { return Node(Node::Kind::suspended); }

Node component_from(std::unique_ptr<ComponentDesc> desc) {
  Node n(Node::Kind::component);
  n.component_ = std::move(desc);
  return n;
}

namespace detail {
Node PlainComponent::render() const { return fn_(); }
}  // namespace detail

}  // namespace reactive
