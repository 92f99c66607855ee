// Turning camera frames into the 8-bit grey images that the QR decoder reads.
//
// Every conversion box-averages by an integer factor f = max(1, max(W, H) / divisor), so a
// frame whose longer side reaches twice the divisor is decoded at a fraction of its size. The
// output is always `luma8` with rows of exactly w = W / f bytes and h = H / f rows; a frame
// too small for its factor, or whose buffer is too short for its size, gives none.
//
// Colour pixels take grey = (29 x blue + 150 x green + 77 x red) >> 8 per source pixel, and
// the box's truncating mean of those greys. YUV frames take their Y samples as the grey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "zarnit-core/camera_frame.h"

class QVideoFrame;

namespace shell {

// The longer side above which frames are downscaled before decoding.
inline constexpr int kLumaDivisor = 1600;

// Where blue, green and red sit in a four-byte pixel.
struct RgbOffsets {
  int blue = 0;
  int green = 1;
  int red = 2;
};

// One 32-bit RGB plane, `stride` bytes a row, `size` bytes in all.
std::optional<zarnit::CameraFrame> makeLumaFrame(const std::uint8_t* pixels, std::size_t size,
                                                 int width, int height, int stride,
                                                 RgbOffsets offsets, int divisor);
// The camera's usual case: BGRA (or BGRX) bytes.
inline std::optional<zarnit::CameraFrame> makeLumaFrame(const std::uint8_t* pixels,
                                                        std::size_t size, int width, int height,
                                                        int stride, int divisor) {
  return makeLumaFrame(pixels, size, width, height, stride, RgbOffsets{}, divisor);
}

// One grey sample per pixel at `offset + column x step` in each row (Y8: step 1; the high
// byte of Y16: step 2, offset 1; YUYV: step 2, offset 0; UYVY: step 2, offset 1).
std::optional<zarnit::CameraFrame> makeLumaFromSamples(const std::uint8_t* samples,
                                                       std::size_t size, int width, int height,
                                                       int stride, int step, int offset,
                                                       int divisor);

// Any video frame the camera delivers, by its pixel format: the RGB orders and the YUV layouts
// above read directly, anything else through a conversion to 32-bit RGB. None for a frame that
// cannot be read. Any thread.
std::optional<zarnit::CameraFrame> lumaFromVideoFrame(const QVideoFrame& frame, int divisor);

}  // namespace shell
