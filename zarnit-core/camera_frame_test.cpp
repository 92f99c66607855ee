#include "zarnit-core/camera_frame.h"

#include <gtest/gtest.h>

namespace zarnit {
namespace {

TEST(CameraFrame, Usability) {
  const std::vector<uint8_t> bytes(416 * 3);
  const auto some = [&](size_t n) { return std::span<const uint8_t>(bytes.data(), n); };
  struct Case {
    const char* what;
    CameraFrameView frame;
    bool usable;
  };
  const Case cases[] = {
      {"luma exact", {PixelFormat::luma8, some(12), 4, 3, 0}, true},
      {"luma width 0", {PixelFormat::luma8, some(0), 0, 3, 0}, false},
      {"luma height 0", {PixelFormat::luma8, some(0), 4, 0, 0}, false},
      {"luma a byte short", {PixelFormat::luma8, some(11), 4, 3, 0}, false},
      {"luma a byte over", {PixelFormat::luma8, some(13), 4, 3, 0}, false},
      // 65536 x 65536 wraps to 0 in 32 bits, which an empty buffer would match.
      {"luma size product wraps in 32 bits", {PixelFormat::luma8, some(0), 65536, 65536, 0}, false},
      {"bgra stride 399 for width 100", {PixelFormat::bgra32, some(399 * 3), 100, 3, 399}, false},
      {"bgra stride 400 for width 100", {PixelFormat::bgra32, some(400 * 3), 100, 3, 400}, true},
      {"bgra stride 416, exact rows", {PixelFormat::bgra32, some(416 * 3), 100, 3, 416}, true},
      {"bgra a byte short", {PixelFormat::bgra32, some(416 * 3 - 1), 100, 3, 416}, false},
      {"bgra extra bytes ignored", {PixelFormat::bgra32, some(416 * 3), 100, 2, 416}, true},
      {"bgra width 0", {PixelFormat::bgra32, some(16), 0, 1, 16}, false},
      // 4 x 2^30 wraps to 0 in 32 bits, so a stride of 16 would pass.
      {"bgra row size wraps in 32 bits", {PixelFormat::bgra32, some(16), 1u << 30, 1, 16}, false},
      // stride x height wraps to 0 in 32 bits.
      {"bgra buffer size wraps in 32 bits", {PixelFormat::bgra32, some(16), 1, 1u << 30, 16}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.frame.usable(), c.usable) << c.what;
}

// Each case's bytes, written out by hand: a round trip cannot show two of the sizes swapped.
TEST(CameraFrame, ByteFormOfEachCase) {
  struct Case {
    const char* what;
    CameraFrame frame;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"luma: tag, data, width, height", CameraFrame::luma8({7, 9}, 2, 1),
       {0, 0, 0, 2, 0, 0, 0, 2, 7, 9, 0, 0, 0, 2, 0, 0, 0, 1}},
      {"bgra: tag, data, width, height, stride",
       CameraFrame::bgra32({1, 2, 3, 4, 5, 6, 7, 8}, 1, 2, 4),
       {0, 0, 0, 1, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.frame), c.expected) << c.what;
}

TEST(CameraFrame, RoundTripsThroughTheByteForm) {
  const CameraFrame frames[] = {
      CameraFrame::luma8({1, 2, 3, 4}, 2, 2),
      CameraFrame::bgra32({1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 1, 9),
      CameraFrame::luma8({}, 0, 0),  // unusable but well-formed
  };
  for (const auto& f : frames) EXPECT_EQ(decode_camera_frame(encode(f)), f);
}

TEST(CameraFrame, RejectsMalformedBytes) {
  const auto good = encode(CameraFrame::bgra32({1, 2, 3, 4}, 1, 1, 4));
  auto with_tag = [&](uint8_t tag) {
    auto b = good;
    b[3] = tag;
    return b;
  };
  auto extra = good;
  extra.push_back(0);
  const std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  // A luma frame is one field shorter, so bgra bytes under the luma tag leave bytes over.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"tag 0", with_tag(0)}, {"tag 3", with_tag(3)}, {"luma tag on bgra fields", with_tag(2)},
      {"byte left over", extra}, {"cut short", cut},   {"empty", {}},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_camera_frame(c.bytes)) << c.what;
}

}  // namespace
}  // namespace zarnit
