// Attribute values as the runtime passes them to a MutationWriter. Value types.
//
// `Opaque` carries a value of a type the runtime does not know (the core's layout style,
// colours, corner radii, toolbar records) with equality, so the runtime can tell whether an
// attribute changed without looking inside. The writer asks for the concrete type back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include "lib/reactive/shared_text.h"

namespace reactive {

class Opaque {
 public:
  Opaque() = default;

  template <class T>
  static Opaque of(T value) {
    Opaque o;
    o.value_ = std::make_shared<const Holder<T>>(std::move(value));
    return o;
  }

  // The held value when it is a T, else nullptr.
  template <class T>
  const T* get() const {
    if (!value_ || value_->type() != typeid(T)) return nullptr;
    return &static_cast<const Holder<T>*>(value_.get())->value;
  }

  bool has_value() const { return value_ != nullptr; }

  friend bool operator==(const Opaque& a, const Opaque& b) {
    if (a.value_ == b.value_) return true;
    if (!a.value_ || !b.value_) return false;
    return a.value_->type() == b.value_->type() && a.value_->equals(*b.value_);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual const std::type_info& type() const = 0;
    virtual bool equals(const Base& other) const = 0;
  };
  template <class T>
  struct Holder final : Base {
    explicit Holder(T v) : value(std::move(v)) {}
    const std::type_info& type() const override { return typeid(T); }
    bool equals(const Base& other) const override {
      return value == static_cast<const Holder&>(other).value;
    }
    T value;
  };

  std::shared_ptr<const Base> value_;
};

// Marks an attribute that is an event listener; the closure itself stays in the runtime.
struct ListenerMark {
  bool operator==(const ListenerMark&) const = default;
};

// none | text | 64-bit float | signed 64-bit integer | bool | listener | typed value | shared
// text (a text that may be megabytes, kept without a copy of its own; a writer reads it as it
// reads text, but it never equals a plain text alternative, so switching kinds re-sends it)
using AttributeValue = std::variant<std::monostate, std::string, double, std::int64_t, bool,
                                    ListenerMark, Opaque, SharedText>;

}  // namespace reactive
