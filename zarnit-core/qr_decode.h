// QR decoding of camera frames: the grey conversion and the search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zarnit-core/camera_frame.h"

namespace zarnit {

// The grey value of one BGRA pixel: (29 blue + 150 green + 77 red) >> 8; alpha is ignored.
constexpr uint8_t grey_of(uint8_t blue, uint8_t green, uint8_t red) {
  return static_cast<uint8_t>((29u * blue + 150u * green + 77u * red) >> 8);
}

// A width x height grey image of a usable bgra32 frame, in one pass over the pixels; row
// padding and bytes past the last row are skipped.
std::vector<uint8_t> bgra_to_grey(const CameraFrameView& frame);

// The text of a QR code in the frame, searched thoroughly; none for an unusable frame, when no
// code is found, when decoding fails in any way, or when the text is empty.
std::optional<std::string> decode_qr_frame(const CameraFrameView& frame);

}  // namespace zarnit
