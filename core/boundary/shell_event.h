// ShellEvent: one user or system event that the shell reports to the core. A value type.
// The alternatives of `value` are declared in case-number order (case number = index + 1);
// the case number is the tag in the serialized form. Widths and heights are in points.
#pragma once

#include <cstdint>
#include <string>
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
    bool operator==(const CameraDeviceListChanged&) const = default;
  };
  // The user picked the entry `value` of a select element.
  struct Change {
    ElementId elementId = 0;
    std::string value;
    bool operator==(const Change&) const = default;
  };
  // A button was pressed.
  struct Click {
    ElementId elementId = 0;
    bool operator==(const Click&) const = default;
  };
  // The user asked to close the window element `elementId`.
  struct Close {
    ElementId elementId = 0;
    bool operator==(const Close&) const = default;
  };
  // The text of a text area changed; `value` is the whole new text.
  struct Input {
    ElementId elementId = 0;
    std::string value;
    bool operator==(const Input&) const = default;
  };
  // Never sent by this shell; the core handles it like the other element events.
  struct Popped {
    ElementId elementId = 0;
    bool operator==(const Popped&) const = default;
  };
  // The camera element decoded a QR code whose text is `payload`.
  struct QrDetected {
    ElementId elementId = 0;
    std::string payload;
    bool operator==(const QrDetected&) const = default;
  };
  // A toolbar item was activated.
  struct TopbarItemActivate {
    ElementId elementId = 0;
    bool operator==(const TopbarItemActivate&) const = default;
  };
  // The screen configuration changed while the screen observer is enabled.
  struct ScreensChanged {
    bool operator==(const ScreensChanged&) const = default;
  };
  // The content size of the window element `elementId` changed.
  struct WindowResize {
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

}  // namespace core
