#include "updater/version.h"

#include <vector>

namespace updater {
namespace {

// One piece as an unsigned 8-bit number: optional "+", then one or more digits, at most 255.
// The first character that breaks the number, read from the left, decides the reason.
result::Result<std::uint8_t, VersionError::Reason> parse_component(std::string_view piece) {
  using Reason = VersionError::Reason;
  // An empty piece, as between the dots of "1..2.3", is reported as Empty.
  if (piece.empty()) return result::Err{Reason::Empty};
  std::string_view digits = piece;
  if (digits.front() == '+') digits.remove_prefix(1);
  // A lone "+" has no digits, so it counts as an invalid digit rather than as empty.
  if (digits.empty()) return result::Err{Reason::InvalidDigit};
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return result::Err{Reason::InvalidDigit};
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the value stays small and the first offending character decides
    // the reason: "2560x" fails as overflow at "256" before the "x" is reached, while "25x" fails
    // as an invalid digit.
    if (value > 255) return result::Err{Reason::PosOverflow};
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::string VersionError::text() const {
  if (kind == Kind::WrongComponentCount) {
    return "expected 4 components, got " + std::to_string(count);
  }
  // Starts with the Empty text; the two checks below replace it for the other reasons.
  const char* why = "cannot parse integer from empty string";
  if (reason == Reason::InvalidDigit) why = "invalid digit found in string";
  if (reason == Reason::PosOverflow) why = "number too large to fit in target type";
  return std::string("component parse error: ") + why;
}

result::Result<Version, VersionError> Version::parse(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::string_view> pieces;
  for (;;) {
    // A trailing dot yields a final empty piece: "1.2.3." has four pieces and then fails as Empty,
    // while "1.2.3" has three and fails on the count.
    const std::size_t dot = text.find('.');
    pieces.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (pieces.size() != 4) {
    return result::Err{VersionError{VersionError::Kind::WrongComponentCount, pieces.size()}};
  }
  Version v;
  for (std::size_t i = 0; i < 4; ++i) {
    auto component = parse_component(pieces[i]);
    if (!component.ok()) {
      // The count is 0 for a parse error; only the reason of the first bad piece is kept.
      return result::Err{
          VersionError{VersionError::Kind::ComponentParse, 0, component.error()}};
    }
    v.components[i] = component.value();
  }
  return v;
}

std::string Version::text() const {
  std::string out;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out += std::to_string(components[i]);
  }
  return out;
}

}  // namespace updater
