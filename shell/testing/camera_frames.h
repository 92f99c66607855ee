// Video frames for camera tests: pictures made by the QR test renderer, packed as the pixel
// layouts a camera delivers.
#pragma once

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cstdint>
#include <cstring>
#include <vector>

namespace shell::testing {

// A BGRA frame of the grey picture `luma` (width x height).
inline QVideoFrame bgraVideoFrame(const std::vector<std::uint8_t>& luma, int width, int height) {
  QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_BGRA8888));
  frame.map(QVideoFrame::WriteOnly);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = frame.bits(0) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(0);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t g = luma[static_cast<std::size_t>(y) * width + x];
      row[4 * x] = g;
      row[4 * x + 1] = g;
      row[4 * x + 2] = g;
      row[4 * x + 3] = 0xFF;
    }
  }
  frame.unmap();
  return frame;
}

// An NV12 frame whose Y plane is `luma` and whose chroma is neutral.
inline QVideoFrame nv12VideoFrame(const std::vector<std::uint8_t>& luma, int width, int height) {
  QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_NV12));
  frame.map(QVideoFrame::WriteOnly);
  for (int y = 0; y < height; ++y) {
    std::memcpy(frame.bits(0) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(0),
                luma.data() + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width));
  }
  for (int y = 0; y < height / 2; ++y) {
    std::memset(frame.bits(1) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(1), 0x80,
                static_cast<std::size_t>(width));
  }
  frame.unmap();
  return frame;
}

}  // namespace shell::testing
