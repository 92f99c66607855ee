/*
 * Checks each case's message and exact byte form, and that decode_zarnit_error refuses
 * out-of-range tags, a mismatched tag and message, a changed message, trailing bytes and a missing
 * message.
 */
#include "zarnit-core/zarnit_error.h"

#include <gtest/gtest.h>

#include "zarnit-core/wire.h"

namespace zarnit {
namespace {

TEST(ZarnitError, FixedMessagesAndByteForm) {
  struct Case {
    ZarnitError error;
    int32_t tag;
    std::string_view message;
  };
  const Case cases[] = {
      {ZarnitError::BadSignature, 1, "signature verification failed"},
      {ZarnitError::InvalidEncoding, 2, "input encoding is invalid"},
      {ZarnitError::Io, 3, "io error reading artifact"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(c.error), c.message);
    // Writing the count as one low byte works because every message is under 256 bytes; Io gives 0
    // 0 0 3, then 0 0 0 25.
    std::vector<uint8_t> expected = {0, 0, 0, static_cast<uint8_t>(c.tag), 0, 0, 0,
                                     static_cast<uint8_t>(c.message.size())};
    expected.insert(expected.end(), c.message.begin(), c.message.end());
    EXPECT_EQ(encode(c.error), expected);
    EXPECT_EQ(decode_zarnit_error(expected), c.error);
  }
}

TEST(ZarnitError, RejectsMalformedBytes) {
  const auto good = encode(ZarnitError::Io);
  auto tagged = [&](uint8_t tag) {
    auto b = good;
    // Byte 3 is the low byte of the big-endian tag, so only the case number changes while the Io
    // message stays.
    b[3] = tag;
    return b;
  };
  auto extra = good;
  extra.push_back('!');
  WireWriter other;
  other.put_i32(3);
  other.put_text("io error reading artifacX");
  const auto other_text = std::move(other).take();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"tag 0", tagged(0)},
      {"tag 4", tagged(4)},
      {"another case's tag with this message", tagged(1)},
      {"message not the fixed text", other_text},
      {"byte left over", extra},
      {"no message", {0, 0, 0, 3}},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_zarnit_error(c.bytes)) << c.what;
}

}  // namespace
}  // namespace zarnit
