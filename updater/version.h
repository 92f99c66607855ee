// Version: a release's name, four unsigned 8-bit components. A value: ordered component by
// component (first to fourth); "newer" always means strictly greater.
//
// Text form "{}.{}.{}.{}" without leading zeros ("0.1.0.37"). Parsing is hand-written to the
// grammar: any number of leading lowercase "v", then exactly four pieces separated by ".",
// each an optional "+" and one or more ASCII digits with a value of at most 255. Nothing else
// is trimmed or accepted (no blanks, no "-").
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace updater {

// Why a text is not a version. A value; text() is its display text.
struct VersionError {
  enum class Kind { WrongComponentCount, ComponentParse };
  enum class Reason { Empty, InvalidDigit, PosOverflow };

  Kind kind = Kind::WrongComponentCount;
  std::size_t count = 0;          // WrongComponentCount: the number of pieces found
  Reason reason = Reason::Empty;  // ComponentParse: why the first bad piece is not a number

  // "expected 4 components, got {}" or "component parse error: {}" with the reason's text:
  // "cannot parse integer from empty string", "invalid digit found in string" or
  // "number too large to fit in target type".
  std::string text() const;
  bool operator==(const VersionError&) const = default;
};

struct Version {
  std::array<std::uint8_t, 4> components{};

  static result::Result<Version, VersionError> parse(std::string_view text);

  std::string text() const;

  auto operator<=>(const Version&) const = default;
  bool operator==(const Version&) const = default;
};

// The application's own version, the installed one in every comparison of the update check.
// Defined by a one-file library linked into each build of the application (a bundle of
// another version links another), so it is a link-time setting.
extern const Version CURRENT_VERSION;

}  // namespace updater
