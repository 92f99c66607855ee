/*
 * Checks the grey conversion: output sizes follow the box factor, grey is computed per pixel
 * before averaging, interleaved samples are read only from their own bytes, and short buffers or
 * bad geometry give no frame. Each pixel layout that lumaFromVideoFrame handles directly, plus
 * Y16, must give back the grey values it was built from. Frames are built by hand here, or with
 * the shared testing helpers for BGRA and NV12.
 */
#include "shell/renderer/elements/camera_luma.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/testing/camera_frames.h"

namespace shell {
namespace {

// Callers must already have asserted that a frame exists and holds the Luma8 alternative; std::get
// throws otherwise.
const zarnit::CameraFrame::Luma8& lumaOf(const std::optional<zarnit::CameraFrame>& frame) {
  return std::get<zarnit::CameraFrame::Luma8>(frame->pixels);
}

TEST(MakeLumaFrameTest, SizesFollowTheBoxFactor) {
  struct Case {
    int width, height;
    int outWidth, outHeight;  // 0: no frame
  };
  // 1920 / 1600 and 1280 / 1600 both leave f at 1, so those frames keep their size.
  const Case cases[] = {
      {1920, 1080, 1920, 1080},                   // f = 1
      {3200, 1800, 1600, 900},                    // f = 2
      {3000, 1000, 3000, 1000},                   // 3000 / 1600 = 1
      {3840, 2160, 1920, 1080},                   // f = 2
      {1280, 720, 1280, 720},   {4800, 2, 0, 0},  // f = 3: one row of output would be 0 rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const int stride = c.width * 4;
    // Every byte, alpha included, is 0x40, so the expected grey is (256 x 64) >> 8 = 64.
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * c.height, 0x40);
    const auto frame =
        makeLumaFrame(pixels.data(), pixels.size(), c.width, c.height, stride, kLumaDivisor);
    if (c.outWidth == 0) {
      EXPECT_FALSE(frame.has_value());
      continue;
    }
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(lumaOf(frame).width, static_cast<std::uint32_t>(c.outWidth));
    EXPECT_EQ(lumaOf(frame).height, static_cast<std::uint32_t>(c.outHeight));
    EXPECT_EQ(lumaOf(frame).data.size(), static_cast<std::size_t>(c.outWidth) * c.outHeight);
    EXPECT_EQ(lumaOf(frame).data.front(), (29 * 0x40 + 150 * 0x40 + 77 * 0x40) >> 8);
  }
}

TEST(MakeLumaFrameTest, GreyIsTakenPerPixelThenAveraged) {
  // Pure red: (77 x 255) >> 8 = 76.
  const std::vector<std::uint8_t> red = {0, 0, 255, 255, 0, 0, 255, 255,
                                         0, 0, 255, 255, 0, 0, 255, 255};
  // A 2 x 2 frame has f = 1, so each pixel's grey is kept as it is.
  const auto frame = makeLumaFrame(red.data(), red.size(), 2, 2, 8, kLumaDivisor);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(lumaOf(frame).data, (std::vector<std::uint8_t>{76, 76, 76, 76}));

  // With f = 2 a box of red and blue pixels is the mean of their greys (76 and 28 -> 52), and
  // rows keep their padding out of the picture.
  const int width = 3200, height = 2, stride = width * 4 + 16;
  // The padding and the alpha bytes are filled with 0xEE, so reading any of them would change the
  // mean.
  std::vector<std::uint8_t> mixed(static_cast<std::size_t>(stride) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = mixed.data() + y * stride + x * 4;
      // This is a checkerboard, so each 2 x 2 box holds two red and two blue pixels. Blue gives
      // (29 x 255) >> 8 = 28.
      const bool isRed = (x + y) % 2 == 0;
      p[0] = isRed ? 0 : 255;
      p[1] = 0;
      p[2] = isRed ? 255 : 0;
    }
  }
  const auto boxed = makeLumaFrame(mixed.data(), mixed.size(), width, height, stride, kLumaDivisor);
  ASSERT_TRUE(boxed.has_value());
  // 3200 / 1600 gives f = 2, so the 3200 x 2 frame becomes 1600 x 1.
  EXPECT_EQ(lumaOf(boxed).width, 1600u);
  EXPECT_EQ(lumaOf(boxed).height, 1u);
  EXPECT_EQ(lumaOf(boxed).data.front(), (76 + 28 + 76 + 28) / 4);
}

TEST(MakeLumaFrameTest, InterleavedSamplesAreAveragedOverTheirOwnBytes) {
  // Two-byte pixels with the grey sample second (as UYVY); with f = 2 each box averages the
  // four samples 10, 30, 30, 10 and never the other byte (0xEE) or the row padding.
  const int width = 3200, height = 2, step = 2, stride = width * step + 16;
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(stride) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The checkerboard of 10 and 30 puts two of each in every box: 80 / 4 = 20.
      samples[static_cast<std::size_t>(y) * stride + x * step + 1] = (x + y) % 2 == 0 ? 10 : 30;
    }
  }
  const auto boxed = makeLumaFromSamples(samples.data(), samples.size(), width, height, stride,
                                         step, 1, kLumaDivisor);
  ASSERT_TRUE(boxed.has_value());
  EXPECT_EQ(lumaOf(boxed).width, 1600u);
  EXPECT_EQ(lumaOf(boxed).height, 1u);
  EXPECT_EQ(lumaOf(boxed).data, std::vector<std::uint8_t>(1600, 20));
}

TEST(MakeLumaFrameTest, ShortBuffersAndBadStridesGiveNoFrame) {
  const std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
  // Four rows of stride 16 need 16 x 3 + 16 = 64 bytes, one more than the size given.
  EXPECT_FALSE(makeLumaFrame(pixels.data(), pixels.size() - 1, 4, 4, 16, kLumaDivisor));
  // A stride of 12 is shorter than the 16 bytes a four-pixel row needs.
  EXPECT_FALSE(makeLumaFrame(pixels.data(), pixels.size(), 4, 4, 12, kLumaDivisor));
  EXPECT_FALSE(makeLumaFrame(nullptr, 0, 4, 4, 16, kLumaDivisor));
  EXPECT_FALSE(makeLumaFrame(pixels.data(), pixels.size(), 0, 4, 16, kLumaDivisor));
}

TEST(LumaFromVideoFrameTest, EachLayoutYieldsItsGreySamples) {
  const int width = 8, height = 4;
  std::vector<std::uint8_t> luma(width * height);
  // i x 7 is at most 31 x 7 = 217, so the values fit in a byte without wrapping.
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(i * 7);

  // BGRA of grey g gives back (29 + 150 + 77) g >> 8 = g; NV12 gives its Y plane as it is.
  for (const QVideoFrame& frame : {testing::bgraVideoFrame(luma, width, height),
                                   testing::nv12VideoFrame(luma, width, height)}) {
    SCOPED_TRACE(frame.pixelFormat());
    const auto out = lumaFromVideoFrame(frame, kLumaDivisor);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(lumaOf(out).data, luma);
  }

  // Packed YUV: Y at every other byte, first (YUYV) or second (UYVY); Y16: the high byte.
  struct Case {
    QVideoFrameFormat::PixelFormat format;
    int offset;
  };
  for (const Case c :
       {Case{QVideoFrameFormat::Format_YUYV, 0}, Case{QVideoFrameFormat::Format_UYVY, 1},
        Case{QVideoFrameFormat::Format_Y16, 1}}) {
    SCOPED_TRACE(c.format);
    // Qt allocates the frame and may pad its rows, so each row is written through bytesPerLine.
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), c.format));
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = frame.bits(0) + y * frame.bytesPerLine(0);
      for (int x = 0; x < width; ++x) {
        row[2 * x + c.offset] = luma[y * width + x];
        // The other byte of each pixel is set to 0x11, so reading it instead of the Y sample would
        // change the output.
        row[2 * x + 1 - c.offset] = 0x11;
      }
    }
    frame.unmap();
    const auto out = lumaFromVideoFrame(frame, kLumaDivisor);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(lumaOf(out).data, luma);
  }
}

}  // namespace
}  // namespace shell
