/*
 * Encodes values into a growing byte buffer and decodes them back from a span with a moving
 * cursor. Every reader primitive goes through take, so a short input or a rejected value records
 * the error once and moves the cursor to the end, and each read after that returns zero.
 */
#include "core/boundary/wire.h"

#include <bit>
#include <cassert>
#include <limits>

#include "core/boundary/utf8.h"

namespace core {

// ---- WireWriter ----

void WireWriter::u16(std::uint16_t v) {
  // High byte first, so 0x1234 is written as 0x12 then 0x34.
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
  out_.push_back(static_cast<std::uint8_t>(v));
}

void WireWriter::u32(std::uint32_t v) {
  // Shifts of 24, 16, 8 and 0 emit the most significant byte first, and each cast keeps only the
  // low eight bits.
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
}

void WireWriter::u64(std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
}

// bit_cast keeps the float's exact bit pattern, so the sign of zero and NaN bits come back
// unchanged on reading.
void WireWriter::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

void WireWriter::f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }

void WireWriter::count(std::size_t n) {
  // A count that does not fit is a bug of the caller: no boundary value is that large.
  assert(n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
  // Together with the assert, the value written is never negative, which the reader's count
  // rejects.
  i32(static_cast<std::int32_t>(n));
}

void WireWriter::text(std::string_view v) {
  count(v.size());
  out_.insert(out_.end(), v.begin(), v.end());
}

void WireWriter::bytes(std::span<const std::uint8_t> v) {
  count(v.size());
  out_.insert(out_.end(), v.begin(), v.end());
}

// ---- WireReader ----

void WireReader::fail(std::string message) {
  if (!error_) error_ = DecodeError{std::move(message)};
  // Moving the cursor to the end makes remaining() zero, so expect_end adds no leftover-bytes
  // error after the first one.
  p_ = end_;
}

const std::uint8_t* WireReader::take(std::size_t n) {
  if (error_) return nullptr;
  // Comparing against remaining() avoids forming a pointer past end_ when n is huge.
  if (remaining() < n) {
    fail("unexpected end of input");
    return nullptr;
  }
  const std::uint8_t* at = p_;
  p_ += n;
  return at;
}

std::uint64_t WireReader::big_endian(std::size_t width) {
  const std::uint8_t* at = take(width);
  if (!at) return 0;
  std::uint64_t v = 0;
  // Bytes 0x01 0x02 accumulate to 0x0102; width is at most 8 here, so nothing is shifted out.
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | at[i];
  return v;
}

std::uint8_t WireReader::u8() { return static_cast<std::uint8_t>(big_endian(1)); }
std::uint16_t WireReader::u16() { return static_cast<std::uint16_t>(big_endian(2)); }
std::uint32_t WireReader::u32() { return static_cast<std::uint32_t>(big_endian(4)); }
std::uint64_t WireReader::u64() { return big_endian(8); }
float WireReader::f32() { return std::bit_cast<float>(u32()); }
double WireReader::f64() { return std::bit_cast<double>(u64()); }

bool WireReader::boolean() {
  const std::uint8_t b = u8();
  if (b > 1) {
    fail("Invalid bool value: " + std::to_string(b));
    return false;
  }
  return b == 1;
}

std::size_t WireReader::count(std::size_t min_element_size) {
  const std::int32_t n = i32();
  if (!ok()) return 0;
  if (n < 0) {
    fail("negative count: " + std::to_string(n));
    return 0;
  }
  const auto wanted = static_cast<std::size_t>(n);
  // Dividing instead of multiplying cannot overflow: with 10 bytes left and 8-byte elements, a
  // count of 2 fails because 2 > 10 / 8 = 1. A size of 0 skips the bound.
  if (min_element_size > 0 && wanted > remaining() / min_element_size) {
    fail("count " + std::to_string(n) + " exceeds the " + std::to_string(remaining()) +
         " bytes that remain");
    return 0;
  }
  return wanted;
}

std::string WireReader::text() {
  // If count fails it returns 0, and take(0) then yields nullptr because the error is already set.
  const std::size_t n = count(1);
  const std::uint8_t* at = take(n);
  if (!at) return {};
  std::string_view view(reinterpret_cast<const char*>(at), n);
  // A failure here is reported after the bytes were taken; fail still moves the cursor to the end.
  if (!is_valid_utf8(view)) {
    fail("invalid UTF-8 in text");
    return {};
  }
  return std::string(view);
}

Bytes WireReader::bytes() {
  const std::size_t n = count(1);
  const std::uint8_t* at = take(n);
  if (!at) return {};
  return Bytes(at, at + n);
}

std::int32_t WireReader::case_number(std::string_view type_name, std::int32_t last) {
  const std::int32_t n = i32();
  if (!ok()) return 0;
  // 0 and negatives are rejected; with last = 3 only 1, 2 and 3 pass.
  if (n < 1 || n > last) {
    fail("Invalid " + std::string(type_name) + " enum value: " + std::to_string(n));
    return 0;
  }
  return n;
}

void WireReader::expect_end() {
  // Only when nothing failed earlier, so the first error's message stays.
  if (ok() && remaining() != 0) fail(std::to_string(remaining()) + " bytes left over");
}

}  // namespace core
