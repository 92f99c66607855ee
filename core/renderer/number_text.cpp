#include "core/renderer/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/boundary/debug_form.h"

namespace core {
namespace {

// The debug form is already the shortest fixed form; it only marks whole numbers with ".0".
std::string without_whole_mark(std::string text) {
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

std::string shortest_number(double v) { return without_whole_mark(debug_float(v)); }
std::string shortest_number(float v) { return without_whole_mark(debug_float(v)); }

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
