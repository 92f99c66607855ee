#include "core/boundary/event_kind.h"

#include <array>
#include <utility>

namespace core {
namespace {

struct EventNameRow {
  EventKind kind;
  std::string_view name;
};

constexpr std::array<EventNameRow, 8> kEventNames{{
    {EventKind::bottomDrawerDismiss, "bottomdrawerdismiss"},
    {EventKind::change, "change"},
    {EventKind::click, "click"},
    {EventKind::close, "close"},
    {EventKind::input, "input"},
    {EventKind::popped, "popped"},
    {EventKind::qrDetected, "qrdetected"},
    {EventKind::topbarItemActivate, "activate"},
}};

}  // namespace

std::optional<std::string_view> event_name(EventKind kind) {
  for (const auto& row : kEventNames) {
    if (row.kind == kind) return row.name;
  }
  return std::nullopt;
}

std::optional<EventKind> event_kind_for_name(std::string_view name) {
  for (const auto& row : kEventNames) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

}  // namespace core
