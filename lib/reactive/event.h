// Event: what a listener receives when the runtime dispatches an element event.
//
// A view-like value handed to each listener by reference for the duration of one dispatch:
// the event name (without the "on" prefix), the text it carries (the whole text of an "input",
// the value of a "change", the payload of a "qrdetected"; empty when the event has none),
// whether it propagates to the element's ancestors, and the flag a listener sets to stop that.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace reactive {

class Event {
 public:
  Event(std::string_view name, std::optional<std::string> text, bool propagates)
      : name_(name), text_(std::move(text)), propagates_(propagates) {}

  std::string_view name() const { return name_; }
  bool has_text() const { return text_.has_value(); }
  // The event's text; empty when it carries none.
  const std::string& text() const { return text_ ? *text_ : empty_; }

  bool propagates() const { return propagates_; }
  // No listener of an ancestor runs after the current one.
  void stop_propagation() { stopped_ = true; }
  bool propagation_stopped() const { return stopped_; }

 private:
  inline static const std::string empty_;
  std::string_view name_;
  std::optional<std::string> text_;
  bool propagates_;
  bool stopped_ = false;
};

}  // namespace reactive
