/*
 * Turns camera pixel buffers into downscaled 8-bit grey frames. boxFor checks a buffer's geometry
 * and derives the box factor and output size. The two entry points, one for four-byte RGB pixels
 * and one for one sample per pixel, either convert row by row when the factor is 1 or hand the
 * work to boxAverage. lumaFromVideoFrame picks a path by pixel format: it maps the frame read-only
 * for the formats it knows, and otherwise converts the frame to 32-bit ARGB through QImage first.
 */
#include "shell/renderer/elements/camera_luma.h"

#include <QImage>
#include <QVideoFrame>
#include <algorithm>
#include <vector>

namespace shell {
namespace {

// factor is the side of the square block of source pixels averaged into one output pixel; width
// and height give the output size.
struct Box {
  int factor = 1;
  int width = 0;
  int height = 0;
};

// The box factor and output size; none when the output would be empty or the buffer of
// `size` bytes cannot hold `height` rows of `rowBytes` at `stride`.
std::optional<Box> boxFor(std::size_t size, int width, int height, int stride,
                          std::int64_t rowBytes, int divisor) {
  // A stride shorter than a row's bytes would make rows overlap.
  if (width <= 0 || height <= 0 || divisor <= 0 || stride < rowBytes) return std::nullopt;
  // The last row needs only its own bytes, not a full stride, so a buffer need not hold padding
  // after its final row. For width 4, height 4 and stride 16: 16 x 3 + 16 = 64 bytes.
  const std::int64_t needed = static_cast<std::int64_t>(stride) * (height - 1) + rowBytes;
  // needed is positive here, because height is at least 1 and rowBytes is at least width, so the
  // unsigned cast keeps its value.
  if (static_cast<std::uint64_t>(needed) > size) return std::nullopt;
  Box box;
  // For 3840 x 2160 with divisor 1600: 3840 / 1600 = 2, giving an output of 1920 x 1080. For 3000
  // / 1600 = 1 the frame keeps its size.
  box.factor = std::max(1, std::max(width, height) / divisor);
  // Division truncates, so columns and rows that do not fill a whole block are left out. A
  // 4801-wide frame has f = 3 and 1600 output columns, and its last pixel is never read.
  box.width = width / box.factor;
  box.height = height / box.factor;
  // For 4800 x 2, f = 3 and the output height is 2 / 3 = 0, so there is no frame.
  if (box.width == 0 || box.height == 0) return std::nullopt;
  return box;
}

inline unsigned greyOf(const std::uint8_t* pixel, RgbOffsets o) {
  // The weights add up to 256, so a pixel with g in all three channels gives back g: (256 x g) >>
  // 8.
  return (29u * pixel[o.blue] + 150u * pixel[o.green] + 77u * pixel[o.red]) >> 8;
}

// Averages each factor x factor block of `src` into one grey value. `bytesPerPixel` is the
// distance between horizontally adjacent pixels and `greyAt` reads one pixel's grey value;
// a template so that the reader is inlined in this per-frame loop.
template <typename GreyAt>
void boxAverage(const std::uint8_t* src, int stride, const Box& box, int bytesPerPixel,
                std::vector<std::uint8_t>& grey, GreyAt greyAt) {
  const int f = box.factor;
  const unsigned area = static_cast<unsigned>(f) * static_cast<unsigned>(f);
  const auto pixelStep = static_cast<std::size_t>(bytesPerPixel);
  for (int i = 0; i < box.height; ++i) {
    for (int j = 0; j < box.width; ++j) {
      unsigned sum = 0;
      for (int dy = 0; dy < f; ++dy) {
        // This points at row i x f + dy of the source, at the first byte of block column j (j x f
        // pixels of bytesPerPixel bytes each).
        const std::uint8_t* row = src + static_cast<std::size_t>(i * f + dy) * stride +
                                  static_cast<std::size_t>(j) * f * pixelStep;
        for (int dx = 0; dx < f; ++dx) {
          sum += greyAt(row + static_cast<std::size_t>(dx) * pixelStep);
        }
      }
      // The mean is truncated. Red, blue, red and blue greys of 76, 28, 76 and 28 sum to 208, and
      // 208 / 4 gives 52.
      grey[static_cast<std::size_t>(i) * box.width + j] = static_cast<std::uint8_t>(sum / area);
    }
  }
}

zarnit::CameraFrame lumaFrame(std::vector<std::uint8_t> grey, const Box& box) {
  return zarnit::CameraFrame::luma8(std::move(grey), static_cast<std::uint32_t>(box.width),
                                    static_cast<std::uint32_t>(box.height));
}

}  // namespace

std::optional<zarnit::CameraFrame> makeLumaFrame(const std::uint8_t* pixels, std::size_t size,
                                                 int width, int height, int stride,
                                                 RgbOffsets offsets, int divisor) {
  if (pixels == nullptr) return std::nullopt;
  // The row's byte count is widened to 64 bits before multiplying, so a large width cannot
  // overflow int.
  const auto box = boxFor(size, width, height, stride, std::int64_t{width} * 4, divisor);
  if (!box) return std::nullopt;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(box->width) * box->height);
  const int f = box->factor;
  if (f == 1) {
    // The common case, kept free of the box loops so that it vectorises.
    for (int i = 0; i < box->height; ++i) {
      const std::uint8_t* row = pixels + static_cast<std::size_t>(i) * stride;
      std::uint8_t* out = grey.data() + static_cast<std::size_t>(i) * box->width;
      for (int j = 0; j < box->width; ++j) {
        out[j] = static_cast<std::uint8_t>(greyOf(row + 4 * j, offsets));
      }
    }
    return lumaFrame(std::move(grey), *box);
  }
  boxAverage(pixels, stride, *box, 4, grey,
             [offsets](const std::uint8_t* pixel) { return greyOf(pixel, offsets); });
  return lumaFrame(std::move(grey), *box);
}

std::optional<zarnit::CameraFrame> makeLumaFromSamples(const std::uint8_t* samples,
                                                       std::size_t size, int width, int height,
                                                       int stride, int step, int offset,
                                                       int divisor) {
  // The offset must lie inside one step, so each sample read belongs to its own pixel.
  if (samples == nullptr || step <= 0 || offset < 0 || offset >= step) return std::nullopt;
  // The last sample of a row sits at (width - 1) x step + offset, which is less than width x step,
  // so this check covers every byte read.
  const auto box = boxFor(size, width, height, stride, std::int64_t{width} * step, divisor);
  if (!box) return std::nullopt;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(box->width) * box->height);
  const int f = box->factor;
  // With step 1 the offset can only be 0, so each row's first width bytes are already the grey
  // values and are copied without their padding.
  if (f == 1 && step == 1) {
    for (int i = 0; i < box->height; ++i) {
      std::copy_n(samples + static_cast<std::size_t>(i) * stride, box->width,
                  grey.data() + static_cast<std::size_t>(i) * box->width);
    }
    return lumaFrame(std::move(grey), *box);
  }
  // Moving the base pointer by offset makes boxAverage's stride of step bytes touch only the
  // chosen byte of each pixel.
  boxAverage(samples + offset, stride, *box, step, grey,
             [](const std::uint8_t* sample) { return unsigned{*sample}; });
  return lumaFrame(std::move(grey), *box);
}

namespace {

using PF = QVideoFrameFormat::PixelFormat;

std::optional<RgbOffsets> rgbOffsetsOf(PF format) {
  // Qt names these formats by their byte order in memory.
  switch (format) {
    case PF::Format_BGRA8888:
    case PF::Format_BGRA8888_Premultiplied:
    case PF::Format_BGRX8888:
      // The values are the byte positions of blue, green and red, in that order; RGBA puts red at
      // byte 0 and blue at byte 2.
      return RgbOffsets{0, 1, 2};
    case PF::Format_RGBA8888:
    case PF::Format_RGBX8888:
      return RgbOffsets{2, 1, 0};
    case PF::Format_ARGB8888:
    case PF::Format_ARGB8888_Premultiplied:
    case PF::Format_XRGB8888:
      // Alpha or padding comes first, so red, green and blue sit at bytes 1, 2 and 3.
      return RgbOffsets{3, 2, 1};
    case PF::Format_ABGR8888:
    case PF::Format_XBGR8888:
      return RgbOffsets{1, 2, 3};
    default:
      return std::nullopt;
  }
}

struct SampleLayout {
  int step = 1;
  int offset = 0;
};

// Formats whose first plane carries one grey sample per pixel.
std::optional<SampleLayout> sampleLayoutOf(PF format) {
  switch (format) {
    case PF::Format_NV12:
    case PF::Format_NV21:
    case PF::Format_YUV420P:
    case PF::Format_YV12:
    case PF::Format_Y8:
      // These formats start with a full-resolution Y plane of one byte per pixel, and only that
      // plane is read.
      return SampleLayout{1, 0};
    case PF::Format_Y16:
      return SampleLayout{2, 1};  // little-endian: the high byte second
    case PF::Format_YUYV:
      // YUYV puts Y at every even byte; UYVY puts it at every odd byte.
      return SampleLayout{2, 0};
    case PF::Format_UYVY:
      return SampleLayout{2, 1};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<zarnit::CameraFrame> lumaFromVideoFrame(const QVideoFrame& frame, int divisor) {
  if (!frame.isValid()) return std::nullopt;
  const PF format = frame.pixelFormat();
  const auto rgb = rgbOffsetsOf(format);
  const auto samples = sampleLayoutOf(format);
  if (rgb || samples) {
    QVideoFrame mapped = frame;  // shares the buffer; mapping a copy leaves the caller's alone
    if (!mapped.map(QVideoFrame::ReadOnly)) return std::nullopt;
    const std::uint8_t* bits = mapped.bits(0);
    // A negative byte count is clamped to 0, so boxFor then rejects the frame as too short.
    const auto size = static_cast<std::size_t>(std::max(0, mapped.mappedBytes(0)));
    std::optional<zarnit::CameraFrame> luma =
        rgb ? makeLumaFrame(bits, size, mapped.width(), mapped.height(), mapped.bytesPerLine(0),
                            *rgb, divisor)
            : makeLumaFromSamples(bits, size, mapped.width(), mapped.height(),
                                  mapped.bytesPerLine(0), samples->step, samples->offset, divisor);
    // The result holds its own grey vector, so unmapping here does not affect the frame that is
    // returned.
    mapped.unmap();
    return luma;
  }
  // On little-endian hosts the bytes of Format_ARGB32 are laid out as B, G, R, A, which matches
  // the default offsets used by the overload below.
  const QImage image = frame.toImage().convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return std::nullopt;
  return makeLumaFrame(image.constBits(), static_cast<std::size_t>(image.sizeInBytes()),
                       image.width(), image.height(), static_cast<int>(image.bytesPerLine()),
                       divisor);
}

}  // namespace shell
