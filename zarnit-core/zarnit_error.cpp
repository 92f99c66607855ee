/*
 * Maps each ZarnitError case to its fixed message and to the byte form and back; decoding accepts
 * exactly what encode produces.
 */
#include "zarnit-core/zarnit_error.h"

#include "zarnit-core/wire.h"

namespace zarnit {

std::string_view message(ZarnitError error) {
  switch (error) {
    case ZarnitError::BadSignature:
      return "signature verification failed";
    case ZarnitError::InvalidEncoding:
      return "input encoding is invalid";
    case ZarnitError::Io:
      return "io error reading artifact";
  }
  // Only a value outside the three cases gets here, and it takes the Io text.
  return "io error reading artifact";
}

std::vector<uint8_t> encode(ZarnitError error) {
  WireWriter w;
  w.put_i32(static_cast<int32_t>(error));
  w.put_text(message(error));
  return std::move(w).take();
}

std::optional<ZarnitError> decode_zarnit_error(std::span<const uint8_t> bytes) {
  WireReader r(bytes);
  auto tag = r.get_i32();
  // The range is checked before the cast, so no value outside the enum is made.
  if (!tag || *tag < 1 || *tag > 3) return std::nullopt;
  const auto error = static_cast<ZarnitError>(*tag);
  auto text = r.get_text();
  if (!text || *text != message(error) || !r.at_end()) return std::nullopt;
  return error;
}

}  // namespace zarnit
