// ThemeCapabilityImpl: the light or dark look of the active window, by palette. Declared for
// completeness: start-up never makes it and the core never calls it.
#pragma once

#include "core/boundary/callbacks.h"

class QPalette;

namespace shell {

// The palettes the theme picks.
QPalette lightPalette();
QPalette darkPalette();

class ThemeCapabilityImpl final : public core::ThemeCapability {
 public:
  // Any thread: queued on the main thread. auto: the style's standard palette; dark / light:
  // that palette, on the active window (nothing when there is none).
  void set_theme(core::Theme theme) override;
};

}  // namespace shell
