// SharedText: an immutable text whose copies share one buffer. A value type: copying costs a
// reference count, and two texts are equal when their bytes are (the same buffer is equal at
// once, without reading it).
//
// Made for a text that travels whole on every change, as a note of megabytes does on every
// keystroke: from an event to a listener, into a state signal and back out as an attribute
// value, none of which need a copy of their own. Safe to copy and drop on any thread; the
// bytes never change once made.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace reactive {

class SharedText {
 public:
  // The empty text.
  SharedText() = default;
  // Takes over `text`'s buffer (a moved-in string is not copied).
  explicit SharedText(std::string text)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}

  const std::string& str() const { return text_ ? *text_ : empty_; }
  std::string_view view() const { return str(); }
  bool empty() const { return text_ == nullptr; }
  std::size_t size() const { return str().size(); }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }

 private:
  inline static const std::string empty_;
  // Null for the empty text.
  std::shared_ptr<const std::string> text_;
};

}  // namespace reactive
