// Camera frames handed to decode_qr.
//
// CameraFrame is a value that owns its pixels (the byte form decodes into it); CameraFrameView
// is a non-owning view over pixels the caller keeps alive for the call, so a frame mapped from
// the camera is read without a copy. Validity is checked on the view, in 64-bit arithmetic so
// that a product of two 32-bit sizes cannot wrap.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace zarnit {

enum class PixelFormat : int32_t {
  bgra32 = 1,  // 4 bytes a pixel: blue, green, red, alpha; rows `stride` bytes apart
  luma8 = 2,   // 1 grey byte a pixel; rows `width` bytes apart, no padding
};

struct CameraFrameView {
  PixelFormat format = PixelFormat::luma8;
  std::span<const uint8_t> data;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;  // bgra32 only

  // luma8: width and height above 0 and exactly width x height bytes.
  // bgra32: width and height above 0, stride at least 4 x width, and at least stride x height
  // bytes (extra bytes are ignored).
  bool usable() const;
};

struct CameraFrame {
  struct Bgra32 {
    std::vector<uint8_t> data;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    bool operator==(const Bgra32&) const = default;
  };
  struct Luma8 {
    std::vector<uint8_t> data;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Luma8&) const = default;
  };

  static CameraFrame bgra32(std::vector<uint8_t> data, uint32_t width, uint32_t height,
                            uint32_t stride) {
    return {Bgra32{std::move(data), width, height, stride}};
  }
  static CameraFrame luma8(std::vector<uint8_t> data, uint32_t width, uint32_t height) {
    return {Luma8{std::move(data), width, height}};
  }

  CameraFrameView view() const;
  bool operator==(const CameraFrame&) const = default;

  std::variant<Bgra32, Luma8> pixels;
};

// Byte form: case number 1 (bgra32: data, width, height, stride) or 2 (luma8: data, width,
// height). Decoding does not judge usability: an unusable frame is still a well-formed value.
std::vector<uint8_t> encode(const CameraFrame& frame);
std::optional<CameraFrame> decode_camera_frame(std::span<const uint8_t> bytes);

}  // namespace zarnit
