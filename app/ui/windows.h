// The main windows: which one a route shows, and where it opens.
#pragma once

#include <optional>
#include <string_view>

#include "app/ui/ui_state.h"
#include "core/boundary/records.h"

namespace app {

enum class Screen { home, login_entry, login_scan, login_input };

// One row of the window table. A value.
struct WindowSpec {
  std::string_view key;
  std::string_view title;
  std::optional<std::string_view> window_id;
  double width = 0;
  double height = 0;
  Screen screen = Screen::login_entry;
};

WindowSpec window_for(const Route& route);

struct WindowOrigin {
  double x = 0;
  double y = 0;
  bool operator==(const WindowOrigin&) const = default;
};

// Centred on `safe_area`, in 64-bit floating point, neither rounded nor clamped: a window
// larger than the area opens left of or above its origin.
WindowOrigin centred_origin(const core::ScreenBounds& safe_area, double width, double height);

}  // namespace app
