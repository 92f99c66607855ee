// Listener kinds: which events an element listens for. The enumerator's value is the wire
// tag. Each kind (but one) has the event name under which the component runtime delivers the
// listener to the renderer and under which the core dispatches the shell's element events.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

enum class EventKind : std::int32_t {
  bottomDrawerDismiss = 1,      // "bottomdrawerdismiss"; no element of this shell has it
  cameraDeviceListChanged = 2,  // no event name: the renderer never produces this kind
  change = 3,                   // "change"
  click = 4,                    // "click"
  close = 5,                    // "close"
  input = 6,                    // "input"
  popped = 7,                   // "popped"
  qrDetected = 8,               // "qrdetected"
  topbarItemActivate = 9,       // "activate"
};

inline constexpr std::int32_t kLastEventKind = 9;

// The event name of `kind`; nullopt for `cameraDeviceListChanged`.
std::optional<std::string_view> event_name(EventKind kind);

// The kind whose event name is exactly `name` (no "on" prefix); nullopt for any other name.
std::optional<EventKind> event_kind_for_name(std::string_view name);

}  // namespace core
