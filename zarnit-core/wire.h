// The byte form of values that cross the boundary with the shell: integers big-endian in their
// width, a byte list or text as a signed 32-bit count followed by the bytes, an enumeration as
// its signed 32-bit case number followed by the case's fields. A value is complete only when
// every byte is consumed.
//
// WireWriter and WireReader are handles confined to the thread that uses them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarnit {

class WireWriter {
 public:
  void put_u32(uint32_t v);
  void put_i32(int32_t v);
  // Bytes and texts longer than a signed 32-bit count can hold are a caller bug.
  void put_bytes(std::span<const uint8_t> bytes);
  void put_text(std::string_view text);

  std::vector<uint8_t> take() && { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// Reads from a view it does not own. Every getter returns none once the input is short or
// malformed; counts are checked against the bytes that remain before anything is allocated.
class WireReader {
 public:
  explicit WireReader(std::span<const uint8_t> in) : in_(in) {}

  std::optional<uint32_t> get_u32();
  std::optional<int32_t> get_i32();
  std::optional<std::vector<uint8_t>> get_bytes();
  std::optional<std::string> get_text();  // the bytes must be valid UTF-8

  bool at_end() const { return pos_ == in_.size(); }

 private:
  std::optional<std::span<const uint8_t>> take(size_t n);
  std::optional<std::span<const uint8_t>> counted();

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace zarnit
