// UTF-8 checks for texts that cross the boundary.
#pragma once

#include <cstddef>
#include <string_view>

namespace core {

// True when `text` is well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF, no stray or missing continuation bytes.
bool is_valid_utf8(std::string_view text);

// The number of characters (code points) of well-formed UTF-8 `text`; for malformed input,
// the number of bytes that are not continuation bytes.
std::size_t utf8_char_count(std::string_view text);

}  // namespace core
