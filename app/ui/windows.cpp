#include "app/ui/windows.h"

namespace app {

WindowSpec window_for(const Route& route) {
  if (route.is_home()) return {"home", "Velmorant - Home", "home", 1200, 800, Screen::home};
  switch (std::get<Route::Login>(route.value).step) {
    case LoginStep::Scan:
      return {"login-scan", "Velmorant - Scan", std::nullopt, 600, 800, Screen::login_scan};
    case LoginStep::Input:
      return {"login-input", "Velmorant - Input", std::nullopt, 500, 700, Screen::login_input};
    case LoginStep::Entry:
      break;
  }
  return {"login-entry", "Velmorant - Login", std::nullopt, 400, 600, Screen::login_entry};
}

WindowOrigin centred_origin(const core::ScreenBounds& safe_area, double width, double height) {
  return {safe_area.x + (safe_area.width - width) * 0.5,
          safe_area.y + (safe_area.height - height) * 0.5};
}

}  // namespace app
