// Renders QR codes (qrcodegen, level M, no error-correction boost) into camera-like frames for
// tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarnit::testing {

// Where the code lands in the picture: module size in pixels, rotation about the picture's
// centre, and the centre of the code relative to the picture's centre.
struct Placement {
  double pixels_per_module = 4;
  double degrees = 0;
  double dx = 0;
  double dy = 0;
};

// A width x height grey picture (white background) with `text` encoded as a QR code at
// level M, or with no code when `text` is null. Sampling is nearest-module.
std::vector<uint8_t> render_qr_luma(const std::string* text, uint32_t width, uint32_t height,
                                    const Placement& placement);

// The same picture as BGRA with `stride` bytes a row; padding bytes are filled with 0x5a.
std::vector<uint8_t> luma_to_bgra(const std::vector<uint8_t>& luma, uint32_t width,
                                  uint32_t height, uint32_t stride);

}  // namespace zarnit::testing
