#include "core/renderer/debug_color.h"

#include <cmath>
#include <cstdint>

namespace core {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

std::uint8_t channel(double value) {
  const double scaled = std::trunc(value * 255.0);
  return static_cast<std::uint8_t>(scaled >= 255.0 ? 255.0 : scaled);
}

}  // namespace

std::optional<Color> parse_debug_color(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  const std::size_t length = text.size();
  if (length != 6 && length != 8) return std::nullopt;
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t value = 0;
  for (char c : digits) {
    if (!is_hex_digit(c)) return std::nullopt;
    value = value << 4 | hex_value(c);
  }
  const auto byte = [value](int shift) { return static_cast<std::uint8_t>(value >> shift); };
  if (length == 8) return Color{byte(24), byte(16), byte(8), byte(0)};
  return Color{byte(16), byte(8), byte(0), 255};
}

Color generated_debug_color(ElementId id) {
  const double scaled = static_cast<double>(id) * 0.618033988749895;
  const double h = (scaled - std::floor(scaled)) * 6.0;
  const double whole = std::floor(h);
  const int i = static_cast<int>(whole) % 6;
  const double f = h - whole;
  const double v = 0.9;
  const double p = 0.45;
  const double q = (1.0 - f * 0.5) * 0.9;
  const double t = (1.0 - (1.0 - f) * 0.5) * 0.9;
  double r = v, g = p, b = q;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: break;  // 5: (v, p, q)
  }
  return Color{channel(r), channel(g), channel(b), 255};
}

}  // namespace core
