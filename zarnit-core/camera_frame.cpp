/*
 * Checks whether a view's sizes fit its buffer, makes non-owning views over a CameraFrame's owned
 * pixels, and converts frames to and from a byte form. encode writes the tag and then the fields
 * in a fixed order. decode_camera_frame reads them back in that same order, choosing the fields by
 * the tag.
 */
#include "zarnit-core/camera_frame.h"

#include "zarnit-core/wire.h"

namespace zarnit {

bool CameraFrameView::usable() const {
  if (width == 0 || height == 0) return false;
  // Widened to 64 bits before multiplying: 65536 x 65536 is 2^32, which wraps to 0 in 32 bits and
  // would match an empty buffer.
  const uint64_t w = width;
  const uint64_t h = height;
  const uint64_t size = data.size();
  switch (format) {
    case PixelFormat::luma8:
      return size == w * h;
    case PixelFormat::bgra32:
      // Example: width 100 and height 3 need a stride of at least 400. With stride 416 they need
      // at least 1248 bytes; bytes beyond that are allowed.
      return uint64_t{stride} >= 4 * w && size >= uint64_t{stride} * h;
  }
  return false;
}

// The returned spans point into this frame's vectors, so the view is valid only while the frame
// lives unchanged.
CameraFrameView CameraFrame::view() const {
  if (const auto* f = std::get_if<Bgra32>(&pixels)) {
    return {PixelFormat::bgra32, f->data, f->width, f->height, f->stride};
  }
  const auto& f = std::get<Luma8>(pixels);
  return {PixelFormat::luma8, f.data, f.width, f.height, 0};
}

std::vector<uint8_t> encode(const CameraFrame& frame) {
  WireWriter w;
  if (const auto* f = std::get_if<CameraFrame::Bgra32>(&frame.pixels)) {
    w.put_i32(static_cast<int32_t>(PixelFormat::bgra32));
    w.put_bytes(f->data);
    w.put_u32(f->width);
    w.put_u32(f->height);
    w.put_u32(f->stride);
  } else {
    const auto& l = std::get<CameraFrame::Luma8>(frame.pixels);
    w.put_i32(static_cast<int32_t>(PixelFormat::luma8));
    w.put_bytes(l.data);
    w.put_u32(l.width);
    w.put_u32(l.height);
  }
  return std::move(w).take();
}

std::optional<CameraFrame> decode_camera_frame(std::span<const uint8_t> bytes) {
  WireReader r(bytes);
  auto tag = r.get_i32();
  if (!tag) return std::nullopt;
  std::optional<CameraFrame> frame;
  if (*tag == static_cast<int32_t>(PixelFormat::bgra32)) {
    auto data = r.get_bytes();
    auto width = r.get_u32();
    auto height = r.get_u32();
    auto stride = r.get_u32();
    if (data && width && height && stride) {
      frame = CameraFrame::bgra32(std::move(*data), *width, *height, *stride);
    }
  } else if (*tag == static_cast<int32_t>(PixelFormat::luma8)) {
    auto data = r.get_bytes();
    auto width = r.get_u32();
    auto height = r.get_u32();
    if (data && width && height) frame = CameraFrame::luma8(std::move(*data), *width, *height);
  }
  // Leftover bytes reject the whole input. For example, bgra fields under the luma tag leave the
  // stride unread.
  if (!frame || !r.at_end()) return std::nullopt;
  return frame;
}

}  // namespace zarnit
