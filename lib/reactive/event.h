// Event: what a listener receives when the runtime dispatches an element event.
//
// A view-like value handed to each listener by reference for the duration of one dispatch:
// the event name (without the "on" prefix), the text it carries (the whole text of an "input",
// the value of a "change", the payload of a "qrdetected"; empty when the event has none),
// whether it propagates to the element's ancestors, and the flag a listener sets to stop that.
// The text is kept as a SharedText, so a listener that keeps it (a note's whole text, on every
// keystroke) shares it instead of copying it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/reactive/shared_text.h"

namespace reactive {

class Event {
 public:
  Event(std::string_view name, std::optional<std::string> text, bool propagates)
      : name_(name),
        has_text_(text.has_value()),
        text_(text ? SharedText(std::move(*text)) : SharedText()),
        propagates_(propagates) {}

  std::string_view name() const { return name_; }
  bool has_text() const { return has_text_; }
  // The event's text; empty when it carries none.
  const std::string& text() const { return text_.str(); }
  // The same text, shared: valid beyond the dispatch, without a copy of the bytes.
  const SharedText& shared_text() const { return text_; }

  bool propagates() const { return propagates_; }
  // No listener of an ancestor runs after the current one.
  void stop_propagation() { stopped_ = true; }
  bool propagation_stopped() const { return stopped_; }

 private:
  std::string_view name_;
  bool has_text_;
  SharedText text_;
  bool propagates_;
  bool stopped_ = false;
};

}  // namespace reactive
