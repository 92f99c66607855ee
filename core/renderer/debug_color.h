// Debug colours of laid-out elements: the colour an element asks for with its
// "debug_layout_color" attribute, and the colour generated from its id when it asks for none.
#pragma once

#include <optional>
#include <string_view>

#include "core/boundary/render_command.h"
#include "core/boundary/style.h"

namespace core {

// Reads "#rrggbb" or "#rrggbbaa" (the "#" is optional; hexadecimal digits of either case; an
// optional leading "+" counts toward the six or eight characters). Six digits are opaque.
// Any other text gives nullopt.
std::optional<Color> parse_debug_color(std::string_view text);

// A colour spread around the hue circle by the golden ratio, so that neighbouring ids differ:
// hue from the fractional part of id x 0.618..., saturation 0.5, value 0.9, opaque.
Color generated_debug_color(ElementId id);

}  // namespace core
