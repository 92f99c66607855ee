// ZarnitError: why verify_signature or unzip failed. A value. Each case carries one text, which
// is always the case's fixed message; the detail of an underlying failure is never passed on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zarnit {

// Case numbers are the tags of the byte form.
enum class ZarnitError : int32_t {
  BadSignature = 1,
  InvalidEncoding = 2,
  Io = 3,
};

// The fixed message of each case.
std::string_view message(ZarnitError error);

// Byte form: the case number, then the message as a text.
std::vector<uint8_t> encode(ZarnitError error);
// None when the case number is out of range, the message is not the case's fixed text, or
// bytes are left over.
std::optional<ZarnitError> decode_zarnit_error(std::span<const uint8_t> bytes);

}  // namespace zarnit
