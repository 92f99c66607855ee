// Numbers as the renderer writes and reads them in texts: attribute values turned into text,
// window geometry read from text, and the numbers of its log lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// The shortest decimal text that reads back as the same number, never with an exponent, and
// without a fractional part when the number is whole: 800, 12.5, 0.1, -3. The float forms are
// shortest for the 32-bit value (0.1f prints 0.1). NaN and the infinities print as NaN, inf
// and -inf.
std::string shortest_number(double v);
std::string shortest_number(float v);
// Appends the same text to `out` (for log lines built in one buffer).
void append_shortest_number(std::string& out, float v);

// A window geometry text ("1200", "700.5", "-20", "+3") read as a 64-bit float. The whole text
// must be a decimal number; a text that is not, and a number that is not finite or does not fit
// a 32-bit float (the layout engine's size), gives nullopt.
std::optional<double> parse_window_geometry(std::string_view text);

}  // namespace core
