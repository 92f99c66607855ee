// ShellEvent: one user or system event that the shell reports to the core. A value type.
// The alternatives of `value` are declared in case-number order (case number = index + 1);
// the case number is the tag in the serialized form. Widths and heights are in points.
// Each case has its name in the debug form (`debug_name`) and one field list (`fields`, below).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/boundary/render_command.h"
#include "core/boundary/sum_type.h"

namespace core {

enum class ShellEventKind : std::int32_t {
  cameraDeviceListChanged = 1,
  change = 2,
  click = 3,
  close = 4,
  input = 5,
  popped = 6,
  qrDetected = 7,
  topbarItemActivate = 8,
  screensChanged = 9,
  windowResize = 10,
};

inline constexpr std::int32_t kLastShellEventKind = 10;

struct ShellEvent {
  // A camera was connected or disconnected while the device-list observer is enabled.
  struct CameraDeviceListChanged {
    static constexpr std::string_view debug_name = "CameraDeviceListChanged";
    bool operator==(const CameraDeviceListChanged&) const = default;
  };
  // The user picked the entry `value` of a select element.
  struct Change {
    static constexpr std::string_view debug_name = "Change";
    ElementId elementId = 0;
    std::string value;
    bool operator==(const Change&) const = default;
  };
  // A button was pressed.
  struct Click {
    static constexpr std::string_view debug_name = "Click";
    ElementId elementId = 0;
    bool operator==(const Click&) const = default;
  };
  // The user asked to close the window element `elementId`.
  struct Close {
    static constexpr std::string_view debug_name = "Close";
    ElementId elementId = 0;
    bool operator==(const Close&) const = default;
  };
  // The text of a text area changed; `value` is the whole new text. `sequence` counts the
  // `input` events that this text area has sent, this one included (1 for its first); the core
  // sends the latest it has handled back with the text area's value (TextAreaValue).
  struct Input {
    static constexpr std::string_view debug_name = "Input";
    ElementId elementId = 0;
    std::string value;
    std::uint64_t sequence = 0;
    bool operator==(const Input&) const = default;
  };
  // Never sent by this shell; the core handles it like the other element events.
  struct Popped {
    static constexpr std::string_view debug_name = "Popped";
    ElementId elementId = 0;
    bool operator==(const Popped&) const = default;
  };
  // The camera element decoded a QR code whose text is `payload`.
  struct QrDetected {
    static constexpr std::string_view debug_name = "QrDetected";
    ElementId elementId = 0;
    std::string payload;
    bool operator==(const QrDetected&) const = default;
  };
  // A toolbar item was activated.
  struct TopbarItemActivate {
    static constexpr std::string_view debug_name = "TopbarItemActivate";
    ElementId elementId = 0;
    bool operator==(const TopbarItemActivate&) const = default;
  };
  // The screen configuration changed while the screen observer is enabled.
  struct ScreensChanged {
    static constexpr std::string_view debug_name = "ScreensChanged";
    bool operator==(const ScreensChanged&) const = default;
  };
  // The content size of the window element `elementId` changed.
  struct WindowResize {
    static constexpr std::string_view debug_name = "WindowResize";
    ElementId elementId = 0;
    double width = 0;
    double height = 0;
    bool operator==(const WindowResize&) const = default;
  };

  using Value = std::variant<CameraDeviceListChanged, Change, Click, Close, Input, Popped,
                             QrDetected, TopbarItemActivate, ScreensChanged, WindowResize>;

  Value value;

  ShellEvent() : value(ScreensChanged{}) {}
  template <CaseOf<Value> C>
  ShellEvent(C c) : value(std::move(c)) {}  // NOLINT: implicit from any case by design

  ShellEventKind kind() const {
    return static_cast<ShellEventKind>(static_cast<std::int32_t>(value.index()) + 1);
  }

  template <CaseOf<Value> T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  bool operator==(const ShellEvent&) const = default;
};

static_assert(std::variant_size_v<ShellEvent::Value> == kLastShellEventKind);

// The fields of each case in serialized order (sum_type.h), under the names of the debug form.
// The texts `value` and `payload` come from the user: the debug form shows only their length.

template <class Visit, class Event>
  requires(MaybeConst<Event, ShellEvent::CameraDeviceListChanged> ||
           MaybeConst<Event, ShellEvent::ScreensChanged>)
void fields(Visit&, Event&) {}

template <class Visit, class Event>
  requires(MaybeConst<Event, ShellEvent::Click> || MaybeConst<Event, ShellEvent::Close> ||
           MaybeConst<Event, ShellEvent::Popped> ||
           MaybeConst<Event, ShellEvent::TopbarItemActivate>)
void fields(Visit& visit, Event& e) {
  visit("element_id", e.elementId);
}

template <class Visit, MaybeConst<ShellEvent::Change> Event>
void fields(Visit& visit, Event& e) {
  visit("element_id", e.elementId);
  visit("value", e.value);
}

template <class Visit, MaybeConst<ShellEvent::Input> Event>
void fields(Visit& visit, Event& e) {
  visit("element_id", e.elementId);
  visit("value", e.value);
  visit("sequence", e.sequence);
}

template <class Visit, MaybeConst<ShellEvent::QrDetected> Event>
void fields(Visit& visit, Event& e) {
  visit("element_id", e.elementId);
  visit("payload", e.payload);
}

template <class Visit, MaybeConst<ShellEvent::WindowResize> Event>
void fields(Visit& visit, Event& e) {
  visit("element_id", e.elementId);
  visit("width", e.width);
  visit("height", e.height);
}

}  // namespace core
