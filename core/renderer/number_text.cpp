#include "core/renderer/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace core {
namespace {

template <class F>
void append_shortest(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    // The longest fixed form of a double (its smallest subnormal) has a few hundred digits.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec == std::errc()) out.append(buf, end);
  }
}

}  // namespace

std::string shortest_number(double v) {
  std::string out;
  append_shortest(out, v);
  return out;
}

std::string shortest_number(float v) {
  std::string out;
  append_shortest(out, v);
  return out;
}

void append_shortest_number(std::string& out, float v) { append_shortest(out, v); }

std::optional<double> parse_window_geometry(std::string_view text) {
  // from_chars takes no leading "+"; an explicit sign is still the usual decimal syntax.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace core
