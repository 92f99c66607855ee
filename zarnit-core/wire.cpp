/*
 * Converts integers, byte lists and texts to the shell's byte form and back. WireWriter appends to
 * a buffer it owns, writing each count through put_i32 ahead of its bytes; WireReader moves a
 * cursor over a borrowed span, and every read passes through take, so short input yields none
 * instead of reading past the end.
 */
#include "zarnit-core/wire.h"

#include <cassert>
#include <limits>

namespace zarnit {

void WireWriter::put_u32(uint32_t v) {
  // Most significant byte first: 0xdeadbeef goes out as de ad be ef.
  out_.push_back(static_cast<uint8_t>(v >> 24));
  out_.push_back(static_cast<uint8_t>(v >> 16));
  out_.push_back(static_cast<uint8_t>(v >> 8));
  out_.push_back(static_cast<uint8_t>(v));
}

void WireWriter::put_i32(int32_t v) { put_u32(static_cast<uint32_t>(v)); }

void WireWriter::put_bytes(std::span<const uint8_t> bytes) {
  assert(bytes.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max()));
  put_i32(static_cast<int32_t>(bytes.size()));
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void WireWriter::put_text(std::string_view text) {
  put_bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::optional<std::span<const uint8_t>> WireReader::take(size_t n) {
  // Compares n with what remains instead of computing pos_ + n, so a huge n cannot wrap; pos_
  // never exceeds in_.size().
  if (in_.size() - pos_ < n) return std::nullopt;
  auto part = in_.subspan(pos_, n);
  pos_ += n;
  return part;
}

std::optional<uint32_t> WireReader::get_u32() {
  auto b = take(4);
  if (!b) return std::nullopt;
  return (uint32_t{(*b)[0]} << 24) | (uint32_t{(*b)[1]} << 16) | (uint32_t{(*b)[2]} << 8) |
         uint32_t{(*b)[3]};
}

std::optional<int32_t> WireReader::get_i32() {
  auto v = get_u32();
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<std::span<const uint8_t>> WireReader::counted() {
  auto n = get_i32();
  // A negative count stops here; a huge one like 0x7fffffff fails in take before anything is
  // allocated.
  if (!n || *n < 0) return std::nullopt;
  return take(static_cast<size_t>(*n));
}

std::optional<std::vector<uint8_t>> WireReader::get_bytes() {
  auto b = counted();
  if (!b) return std::nullopt;
  return std::vector<uint8_t>(b->begin(), b->end());
}

std::optional<std::string> WireReader::get_text() {
  auto b = counted();
  if (!b) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(b->data()), b->size());
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    uint32_t min;
    // The lead byte fixes the sequence length, its payload bits and the least code point that
    // length may encode; stray continuation bytes and 0xF8 or above fail.
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // For c0 af the loop yields 0x2F, below min 0x80, so the overlong form is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace zarnit
