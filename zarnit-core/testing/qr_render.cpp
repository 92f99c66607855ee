/*
 * Draws a QR code into a grey frame by inverse mapping. Each output pixel centre is shifted to the
 * code's centre, rotated back and divided by the module size, and the module it lands in decides
 * black or white. luma_to_bgra then copies such a frame into a four-channel buffer with padded
 * rows.
 */
#include "zarnit-core/testing/qr_render.h"

#include <qrcodegen.hpp>

#include <cmath>
#include <numbers>

namespace zarnit::testing {

std::vector<uint8_t> render_qr_luma(const std::string* text, uint32_t width, uint32_t height,
                                    const Placement& p) {
  std::vector<uint8_t> out(size_t{width} * height, 255);
  // A null text gives the blank white frame, a picture with no code.
  if (text == nullptr) return out;
  const auto segments = qrcodegen::QrSegment::makeSegments(text->c_str());
  // Mask -1 lets qrcodegen choose the mask. The version is the smallest in the full range that
  // holds the text at level M.
  const auto qr = qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM,
                                                    qrcodegen::QrCode::MIN_VERSION,
                                                    qrcodegen::QrCode::MAX_VERSION, -1,
                                                    /*boostEcl=*/false);
  const double size = qr.getSize();
  const double rad = p.degrees * std::numbers::pi / 180.0;
  const double c = std::cos(rad);
  const double s = std::sin(rad);
  const double cx = width / 2.0 + p.dx;
  const double cy = height / 2.0 + p.dy;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Undo the rotation and scale: picture pixel -> module coordinates.
      const double px = x + 0.5 - cx;
      const double py = y + 0.5 - cy;
      // Example: width 100, pixels_per_module 4, no rotation and no offset. Then x = 50 gives px =
      // 0.5 and u = 0.125 + size/2, which lies in the centre module column.
      const double u = (c * px + s * py) / p.pixels_per_module + size / 2;
      const double v = (-s * px + c * py) / p.pixels_per_module + size / 2;
      // Pixels mapping outside the code keep the white background.
      if (u < 0 || v < 0 || u >= size || v >= size) continue;
      if (qr.getModule(static_cast<int>(u), static_cast<int>(v))) out[size_t{y} * width + x] = 0;
    }
  }
  return out;
}

std::vector<uint8_t> luma_to_bgra(const std::vector<uint8_t>& luma, uint32_t width,
                                  uint32_t height, uint32_t stride) {
  std::vector<uint8_t> out(size_t{stride} * height, 0x5a);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      // Each pixel takes four bytes, so stride must be at least 4·width. Bytes past that in each
      // row keep the 0x5a fill.
      uint8_t* px = &out[y * stride + 4 * x];
      const uint8_t g = luma[y * width + x];
      px[0] = g, px[1] = g, px[2] = g, px[3] = 255;
    }
  }
  return out;
}

}  // namespace zarnit::testing
