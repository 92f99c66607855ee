// The JSON string writer of the note's records: the stored record and the PUT body carry the
// whole note (up to megabytes), so the text is escaped in one pass of byte runs rather than
// through a general JSON library.
#pragma once

#include <string_view>

#include "core/boundary/records.h"

namespace notes {

// Appends `text` to `out` as a JSON string literal, quotes included. Only the quotation mark,
// the backslash and the control characters below U+0020 are escaped ("\n", "\t", ... or
// "\u00XX"); everything else is copied as it stands. Returns false, and leaves `out` as it
// was, when `text` is not well-formed UTF-8 (such a text cannot be written as JSON).
bool append_json_string(core::Bytes& out, std::string_view text);

// Appends the literal bytes of `text` (no quoting).
void append_raw(core::Bytes& out, std::string_view text);

// Appends the decimal digits of `value`.
void append_decimal(core::Bytes& out, unsigned long long value);
void append_decimal(core::Bytes& out, long long value);

}  // namespace notes
