#include "app/notes/json_text.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "core/boundary/utf8.h"

namespace notes {

namespace {

// For each byte: 0 when it is copied as it stands, otherwise the letter of its short escape
// ('"', '\\', 'b', 'f', 'n', 'r', 't') or 'u' for the "\u00XX" form.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  return table;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

void append_bytes(core::Bytes& out, const char* data, std::size_t n) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

}  // namespace

bool append_json_string(core::Bytes& out, std::string_view text) {
  if (!core::is_valid_utf8(text)) return false;
  // Room for the common case (nothing to escape) in one step; escapes grow it as needed.
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* data = text.data();
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char kind = kEscape[static_cast<std::uint8_t>(data[i])];
    if (kind == 0) continue;
    append_bytes(out, data + run, i - run);
    run = i + 1;
    if (kind == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<std::uint8_t>(data[i]);
      const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      append_bytes(out, escaped, sizeof escaped);
    } else {
      const char escaped[2] = {'\\', kind};
      append_bytes(out, escaped, sizeof escaped);
    }
  }
  append_bytes(out, data + run, text.size() - run);
  out.push_back('"');
  return true;
}

void append_raw(core::Bytes& out, std::string_view text) {
  append_bytes(out, text.data(), text.size());
}

void append_decimal(core::Bytes& out, unsigned long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  append_bytes(out, digits, static_cast<std::size_t>(end - digits));
}

void append_decimal(core::Bytes& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  append_bytes(out, digits, static_cast<std::size_t>(end - digits));
}

}  // namespace notes
