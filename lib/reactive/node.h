// Element descriptions: what a component's render returns.
//
// A Node is a value handle (move-only) describing part of the tree: an element (tag, static
// text attributes, dynamic attributes, listeners, children), a text, a placeholder, a fragment
// (a list of nodes without an element of its own), a component with its props, or the
// "suspended" answer of a render that cannot show anything yet. The runtime keeps the last
// description a component returned and records in it which runtime nodes it mounted; the
// builder functions below are what screen code writes:
//
//   return el("nativeview", {attr("layoutStyle", typed(style)), on("click", on_click)},
//             {el("nativetext", {attr("value", title)}), component(&Profile, props)})
//       .key("home");
//
// Each element becomes a template of one root: its tag and static text attributes. Elements
// with the same tag and static attributes (and key) are updated in place; everything else is
// replaced. Names (tags, attribute and event names) are string literals: the runtime keeps
// views of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "lib/reactive/attribute_value.h"
#include "lib/reactive/event.h"
#include "lib/reactive/mutation_writer.h"

namespace reactive {

struct Scope;
class Node;

// A name with static storage duration: built from a string literal, or from_static() for a
// view the caller guarantees outlives every runtime.
class Name {
 public:
  template <std::size_t N>
  constexpr Name(const char (&literal)[N]) : view_(literal, N - 1) {}  // NOLINT: implicit
  static constexpr Name from_static(std::string_view view) { return Name(view); }
  constexpr std::string_view view() const { return view_; }

 private:
  constexpr explicit Name(std::string_view view) : view_(view) {}
  std::string_view view_;
};

using Listener = std::function<void(Event&)>;

// One attribute of an element description. A value type in spirit, move-only because a
// listener's closure is owned here. The value and the closure are `mutable` so that el() can
// move them out of the const elements of a braced list (each attribute is moved once).
struct Attr {
  Attr() = default;
  Attr(Attr&&) noexcept = default;
  Attr& operator=(Attr&&) noexcept = default;

  std::string_view name;
  // The value; ListenerMark for a listener, text for a static attribute.
  mutable AttributeValue value;
  mutable std::unique_ptr<Listener> listener;
  bool is_static = false;

  bool is_listener() const { return listener != nullptr; }
};

// A dynamic attribute: sent to the writer when the element is created and whenever it changes.
// Text, any integer (as a signed 64-bit one), any floating-point number (as a double), bool,
// an Opaque, a SharedText (kept shared, not copied) or an AttributeValue.
inline Attr attr_value(Name name, AttributeValue value) {
  Attr a;
  a.name = name.view();
  a.value = std::move(value);
  return a;
}
template <class V>
Attr attr(Name name, V&& value) {
  using D = std::remove_cvref_t<V>;
  if constexpr (std::is_same_v<D, bool>) {
    return attr_value(name, AttributeValue(static_cast<bool>(value)));
  } else if constexpr (std::is_integral_v<D>) {
    return attr_value(name, AttributeValue(static_cast<std::int64_t>(value)));
  } else if constexpr (std::is_floating_point_v<D>) {
    return attr_value(name, AttributeValue(static_cast<double>(value)));
  } else if constexpr (std::is_constructible_v<std::string, V&&>) {
    return attr_value(name, AttributeValue(std::string(std::forward<V>(value))));
  } else {
    return attr_value(name, AttributeValue(std::forward<V>(value)));
  }
}
// A typed value the runtime carries opaquely (a layout style, a colour...); always dynamic.
template <class T>
AttributeValue typed(T value) {
  return Opaque::of(std::move(value));
}
// A static text attribute: part of the element's template, never sent on its own.
Attr static_attr(Name name, std::string text);
// A listener for `event` ("click", "input"...: the name without the "on" prefix).
Attr on(Name event, Listener listener);

// The type-erased description of a component: its render function and props.
class ComponentDesc {
 public:
  virtual ~ComponentDesc() = default;
  // Whether `other` names the same render function (with the same props type).
  virtual bool same_component(const ComponentDesc& other) const = 0;
  // Whether `other`'s props equal these; only called when same_component holds.
  virtual bool same_props(const ComponentDesc& other) const = 0;
  virtual Node render() const = 0;
};

// Lets braced lists of move-only nodes be moved from (a std::initializer_list only hands out
// const elements).
struct NodeArg;

namespace detail {
// Buffers of descriptions a runtime has finished with, reused by the renders that follow so
// that a render does not allocate an attribute list per element. Set (per thread) by the
// runtime while it renders; null otherwise. The buffers are ordinary emptied vectors; only
// small ones are kept, and only so many, which bounds what the runtime holds on to.
struct Recycler {
  static constexpr std::size_t kMaxKept = 512;
  static constexpr std::size_t kMaxCapacity = 8;
  std::vector<std::vector<Attr>> attrs;
  std::vector<std::vector<Node>> children;
};
Recycler*& current_recycler();
}  // namespace detail

class Node {
 public:
  enum class Kind : std::uint8_t { element, text, placeholder, fragment, component, suspended };

  Node(Node&&) noexcept = default;
  Node& operator=(Node&&) noexcept = default;
  ~Node();

  // Sets the key: an element or component whose key changes is replaced, not updated.
  Node&& key(std::string key) &&;

  Kind kind() const { return kind_; }
  std::string_view tag() const { return tag_; }
  // The text of a text node.
  const std::string& text() const { return text_; }
  // The key of an element or component; empty when it has none.
  const std::string& key() const { return kind_ == Kind::text ? empty_key() : text_; }
  const std::vector<Attr>& attrs() const { return attrs_; }
  const std::vector<Node>& children() const { return children_; }
  std::vector<Node>& children() { return children_; }
  // The runtime node this description mounted (element, text, placeholder, empty fragment).
  NodeId mounted_id() const { return id_; }

 private:
  friend class Runtime;
  friend Node el(Name, std::initializer_list<Attr>, std::initializer_list<NodeArg>);
  friend Node text(std::string);
  friend Node placeholder();
  friend Node fragment(std::vector<Node>);
  friend Node suspended();
  friend Node component_from(std::unique_ptr<ComponentDesc>);

  explicit Node(Kind kind) : kind_(kind) {}
  static const std::string& empty_key();

  Kind kind_;
  // Whether an element has static attributes (part of its template).
  bool has_static_ = false;
  std::uint32_t id_ = 0;
  // Mounted component instance (component nodes).
  Scope* scope_ = nullptr;
  std::string_view tag_;
  // Text of a text node; key of an element or component.
  std::string text_;
  std::vector<Attr> attrs_;
  std::vector<Node> children_;
  // The component before it is mounted; the mounted instance owns it afterwards.
  std::unique_ptr<ComponentDesc> component_;
};

Node el(Name tag, std::initializer_list<Attr> attrs = {},
        std::initializer_list<NodeArg> children = {});
Node text(std::string text);
Node placeholder();
// Nodes side by side; an empty fragment shows as a placeholder.
Node fragment(std::vector<Node> children);
Node fragment(std::initializer_list<NodeArg> children);
// What a render returns when it cannot show anything yet (see Runtime: suspension).
Node suspended();
Node component_from(std::unique_ptr<ComponentDesc> desc);

namespace detail {
template <class Props>
class PropsComponent final : public ComponentDesc {
 public:
  using Fn = Node (*)(const Props&);
  PropsComponent(Fn fn, Props props) : fn_(fn), props_(std::move(props)) {}
  bool same_component(const ComponentDesc& other) const override {
    return typeid(other) == typeid(*this) && static_cast<const PropsComponent&>(other).fn_ == fn_;
  }
  bool same_props(const ComponentDesc& other) const override {
    return static_cast<const PropsComponent&>(other).props_ == props_;
  }
  Node render() const override;

 private:
  Fn fn_;
  Props props_;
};

class PlainComponent final : public ComponentDesc {
 public:
  using Fn = Node (*)();
  explicit PlainComponent(Fn fn) : fn_(fn) {}
  bool same_component(const ComponentDesc& other) const override {
    return typeid(other) == typeid(*this) && static_cast<const PlainComponent&>(other).fn_ == fn_;
  }
  bool same_props(const ComponentDesc&) const override { return true; }
  Node render() const override;

 private:
  Fn fn_;
};

template <class Props>
Node PropsComponent<Props>::render() const {
  return fn_(props_);
}
}  // namespace detail

// A component: `fn` renders it; `props` (compared with ==) decide whether a parent's render
// renders it again.
template <class Props>
Node component(Node (*fn)(const Props&), Props props) {
  return component_from(std::make_unique<detail::PropsComponent<Props>>(fn, std::move(props)));
}
inline Node component(Node (*fn)()) {
  return component_from(std::make_unique<detail::PlainComponent>(fn));
}

struct NodeArg {
  NodeArg(Node&& n) : node(std::move(n)) {}  // NOLINT: implicit by design
  mutable Node node;
};

}  // namespace reactive
