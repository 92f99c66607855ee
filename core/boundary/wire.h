// The primitives of the boundary's serialized form: integers big-endian in their width,
// floats as their IEEE 754 bits big-endian, a boolean as one byte 0 or 1, a text as a signed
// 32-bit byte count and the UTF-8 bytes, a list as a signed 32-bit element count and the
// elements, an optional as one byte 0 (absent) or 1 and the value, an enumeration as its
// signed 32-bit case number and the fields of the case.
//
// WireReader parses untrusted bytes. The first problem it meets is kept as its error; from
// then on every read yields a zero value and consumes nothing, so a decoder may read all its
// fields and check `ok()` once at the end. Handles that are confined to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/boundary/decode_error.h"
#include "core/boundary/records.h"

namespace core {

class WireWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v);
  void f64(double v);
  void boolean(bool v) { u8(v ? 1 : 0); }
  // A list's element count or a text's byte count; must fit a signed 32-bit number.
  void count(std::size_t n);
  void text(std::string_view v);
  void bytes(std::span<const std::uint8_t> v);

  const Bytes& out() const { return out_; }
  Bytes take() && { return std::move(out_); }

 private:
  Bytes out_;
};

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool ok() const { return !error_.has_value(); }
  const DecodeError& error() const { return *error_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  // Records `message` unless an error is already recorded, and stops reading.
  void fail(std::string message);

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float f32();
  double f64();
  bool boolean();
  std::string text();
  Bytes bytes();

  // A list's element count, checked against the bytes that remain given that each element
  // takes at least `min_element_size` bytes; 0 after a failure.
  std::size_t count(std::size_t min_element_size);

  // The case number of an enumeration named `type_name` whose cases are 1..`last`; 0 (with
  // the error "Invalid {type_name} enum value: {n}") for any other number.
  std::int32_t case_number(std::string_view type_name, std::int32_t last);

  // Fails when bytes are left over: a value is complete only when all its bytes are consumed.
  void expect_end();

 private:
  // The next `n` bytes, or nullptr (and the truncation error) when fewer remain.
  const std::uint8_t* take(std::size_t n);
  std::uint64_t big_endian(std::size_t width);

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::optional<DecodeError> error_;
};

// Reads the fields of alternative `index` of `out`'s variant type with `read_fields`
// (called as read_fields(reader, alternative&)) and stores it in `out`.
template <class Variant, class ReadFields, std::size_t... I>
void read_alternative(WireReader& r, std::size_t index, Variant& out, ReadFields&& read_fields,
                      std::index_sequence<I...>) {
  (void)((index == I ? ([&] {
                         std::variant_alternative_t<I, Variant> c{};
                         read_fields(r, c);
                         out = std::move(c);
                       }(),
                         true)
                     : false) ||
         ...);
}

template <class Variant, class ReadFields>
void read_alternative(WireReader& r, std::size_t index, Variant& out, ReadFields&& read_fields) {
  read_alternative(r, index, out, read_fields,
                   std::make_index_sequence<std::variant_size_v<Variant>>{});
}

}  // namespace core
