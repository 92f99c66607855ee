/*
 * Checks the grey formula on single pixels, the BGRA-to-grey pass over a padded frame, and full QR
 * decoding through the public Zarnit calls on frames drawn by the test render helpers. The
 * renderings vary format, stride, rotation, module size and position. The negative cases are a
 * blank frame, noise, a code of the empty text and a frame one byte short.
 */
#include "zarnit-core/qr_decode.h"

#include <gtest/gtest.h>

#include "zarnit-core/testing/qr_render.h"
#include "zarnit-core/zarnit.h"

namespace zarnit {
namespace {

using testing::luma_to_bgra;
using testing::Placement;
using testing::render_qr_luma;

const std::string kPairingText =
    "velmorant://pair?session=" "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(GreyConversion, IntegerFormulaPerPixel) {
  struct Case {
    uint8_t b, g, r;
    uint8_t grey;
  };
  // The weights sum to 256, so white stays 255. Blue alone gives 29*255 = 7395, and 7395 >> 8 =
  // 28. For 10,20,30 the sum is 290 + 3000 + 2310 = 5600, and 5600 >> 8 = 21.
  const Case cases[] = {
      {255, 255, 255, 255}, {255, 0, 0, 28}, {0, 255, 0, 149}, {0, 0, 255, 76},
      {0, 0, 0, 0},         {10, 20, 30, 21},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grey_of(c.b, c.g, c.r), c.grey) << int{c.b} << "," << int{c.g} << "," << int{c.r};
  }
}

TEST(GreyConversion, SkipsRowPaddingAndIgnoresAlpha) {
  // 2 x 2 pixels, stride 12: four padding bytes at the end of each row.
  const std::vector<uint8_t> bgra = {
      255, 255, 255, 0,   255, 0, 0, 7,     1, 2, 3, 4,  //
      0,   0,   255, 255, 0,   0, 0, 255,   9, 9, 9, 9,
  };
  const CameraFrameView frame{PixelFormat::bgra32, bgra, 2, 2, 12};
  // Row one gives white (255) and blue alone (28); row two gives red alone (76) and black (0).
  // Alpha values 0, 7 and 255 change nothing, and the padding bytes never appear.
  EXPECT_EQ(bgra_to_grey(frame), (std::vector<uint8_t>{255, 28, 76, 0}));
}

// A frame of the pairing text in several renderings, each of which must read back the text.
TEST(DecodeQr, ReadsThePairingTextInManyRenderings) {
  struct Case {
    const char* what;
    uint32_t width, height, stride;  // stride 0: a luma8 frame
    Placement placement;
  };
  const Case cases[] = {
      {"luma, upright", 320, 240, 0, {4, 0, 0, 0}},
      {"bgra, padded stride", 320, 240, 320 * 4 + 64, {4, 0, 0, 0}},
      {"bgra, odd padding", 201, 199, 201 * 4 + 3, {3, 0, 0, 0}},
      {"luma, a quarter turn", 320, 240, 0, {4, 90, 0, 0}},
      {"luma, turned 25 degrees", 400, 400, 0, {4, 25, 0, 0}},
      {"bgra, turned 200 degrees", 400, 400, 400 * 4, {4, 200, 0, 0}},
      {"luma, two pixels a module, off centre", 320, 240, 0, {2, 0, 70, -40}},
      {"luma, small in a large frame", 1280, 720, 0, {2, 10, -300, 150}},
  };
  const Zarnit zarnit;
  for (const auto& c : cases) {
    const auto luma = render_qr_luma(&kPairingText, c.width, c.height, c.placement);
    const auto frame =
        c.stride == 0 ? CameraFrame::luma8(luma, c.width, c.height)
                      : CameraFrame::bgra32(luma_to_bgra(luma, c.width, c.height, c.stride),
                                            c.width, c.height, c.stride);
    // Both public spellings of the call must return the same text.
    EXPECT_EQ(zarnit.decode_qr(frame), kPairingText) << c.what;
    EXPECT_EQ(zarnit.decodeQr(frame), kPairingText) << c.what;
  }
}

TEST(DecodeQr, StrideDecidesWhetherABgraFrameIsRead) {
  const std::string text = "velmorant";
  const auto luma = render_qr_luma(&text, 100, 100, {3, 0, 0, 0});
  // 100 pixels need 400 bytes a row. Stride 416 fits the buffer exactly, while stride 399 is
  // shorter than one row of pixels and gives no text.
  const auto bgra = luma_to_bgra(luma, 100, 100, 416);  // exactly 416 x 100 bytes
  const Zarnit zarnit;
  EXPECT_EQ(zarnit.decode_qr(CameraFrame::bgra32(bgra, 100, 100, 416)), text);
  EXPECT_EQ(zarnit.decode_qr(CameraFrame::bgra32(bgra, 100, 100, 399)), std::nullopt);
}

TEST(DecodeQr, NoneWithoutAReadableNonEmptyCode) {
  const std::string empty;
  std::vector<uint8_t> noise(320 * 240);
  uint32_t seed = 12345;
  // A fixed seed makes the noise the same on every run; the top byte of each generator state is
  // used.
  for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  struct Case {
    const char* what;
    CameraFrame frame;
  };
  const Case cases[] = {
      {"blank", CameraFrame::luma8(render_qr_luma(nullptr, 320, 240, {}), 320, 240)},
      {"noise", CameraFrame::luma8(noise, 320, 240)},
      {"a code of the empty text", CameraFrame::luma8(render_qr_luma(&empty, 320, 240, {4}), 320, 240)},
      {"a code, but the frame is a byte short",
       CameraFrame::luma8(
           [] {
             // One byte short of width times height, so the frame gives no text even though it
             // holds a whole code.
             auto v = render_qr_luma(&kPairingText, 320, 240, {4});
             v.pop_back();
             return v;
           }(),
           320, 240)},
  };
  const Zarnit zarnit;
  for (const auto& c : cases) EXPECT_EQ(zarnit.decode_qr(c.frame), std::nullopt) << c.what;
}

}  // namespace
}  // namespace zarnit
