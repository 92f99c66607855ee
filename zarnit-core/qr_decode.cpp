/*
 * Converts camera frames to one grey byte per pixel and hands them to ZXing, limited to QR codes
 * and using its more thorough search. Luma frames are passed as they are; bgra32 frames are first
 * copied into a packed grey buffer, which must outlive the ImageView built over it. A decoder
 * exception, an invalid result or empty text each give no value.
 */
#include "zarnit-core/qr_decode.h"

#include <climits>
#include <exception>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace zarnit {

std::vector<uint8_t> bgra_to_grey(const CameraFrameView& frame) {
  const size_t width = frame.width;
  std::vector<uint8_t> grey(width * frame.height);
  uint8_t* out = grey.data();
  for (size_t y = 0; y < frame.height; ++y) {
    // Each row starts stride bytes after the previous one, so padding between rows is never read;
    // for 2 pixels with stride 12, bytes 8 to 11 of each row are skipped.
    const uint8_t* p = frame.data.data() + y * size_t{frame.stride};
    for (size_t x = 0; x < width; ++x, p += 4) *out++ = grey_of(p[0], p[1], p[2]);
  }
  return grey;
}

std::optional<std::string> decode_qr_frame(const CameraFrameView& frame) {
  if (!frame.usable()) return std::nullopt;
  // The decoder takes int sizes; a usable frame that large cannot be held in memory anyway.
  if (frame.width > INT_MAX || frame.height > INT_MAX) return std::nullopt;

  std::vector<uint8_t> converted;
  const uint8_t* grey = frame.data.data();
  if (frame.format == PixelFormat::bgra32) {
    converted = bgra_to_grey(frame);
    grey = converted.data();
  }

  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  try {
    const ZXing::ImageView image(grey, static_cast<int>(frame.width),
                                 static_cast<int>(frame.height), ZXing::ImageFormat::Lum);
    const ZXing::Result result = ZXing::ReadBarcode(image, hints);
    if (!result.isValid()) return std::nullopt;
    std::string text = result.text();
    if (text.empty()) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zarnit
