/*
 * Tests the strict UTF-8 check and WireReader's handling of bad counts, then checks that
 * WireWriter output has the exact expected layout and reads back to the same values, ending at the
 * end of input.
 */
#include "zarnit-core/wire.h"

#include <gtest/gtest.h>

namespace zarnit {
namespace {

TEST(Utf8, AcceptsWellFormedAndRejectsMalformedText) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // Each invalid case trips a different rule in is_valid_utf8: an unused lead byte, a cut-short
  // sequence, two- and three-byte overlong forms, a surrogate, a code point above U+10FFFF, and a
  // second byte that is not 10xxxxxx.
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xc3\xa9t\xc3\xa9", true},             // é
      {"\xe2\x82\xac", true},                  // €
      {"\xf0\x9f\x98\x80", true},              // U+1F600
      {"\xff", false},                         // never a UTF-8 byte
      {"\xc3", false},                         // cut short
      {"\xc0\xaf", false},                     // overlong "/"
      {"\xe0\x80\xaf", false},                 // overlong "/"
      {"\xed\xa0\x80", false},                 // a surrogate
      {"\xf4\x90\x80\x80", false},             // above U+10FFFF
      {"\xe2\x28\xa1", false},                 // bad continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(WireReader, RejectsCountsThatAreNegativeOrLongerThanTheInput) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Four ff bytes read as -1; 0x7fffffff passes the sign check but only one byte follows, so take
  // refuses it.
  const Case cases[] = {
      {"negative count", {0xff, 0xff, 0xff, 0xff}},
      {"count past the end", {0, 0, 0, 3, 'a', 'b'}},
      {"huge count", {0x7f, 0xff, 0xff, 0xff, 'a'}},
      {"count cut short", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    WireReader r(c.bytes);
    EXPECT_FALSE(r.get_bytes()) << c.what;
  }
}

TEST(WireReader, ReadsWhatTheWriterWrote) {
  WireWriter w;
  w.put_u32(0xdeadbeef);
  w.put_i32(-2);
  w.put_text("é");
  w.put_bytes(std::vector<uint8_t>{});
  const auto bytes = std::move(w).take();
  // The text é gets count 2 and bytes c3 a9; the empty list still writes its four zero count
  // bytes.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xde, 0xad, 0xbe, 0xef, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0,
                                         2, 0xc3, 0xa9, 0, 0, 0, 0}));
  WireReader r(bytes);
  EXPECT_EQ(r.get_u32(), 0xdeadbeefu);
  EXPECT_EQ(r.get_i32(), -2);
  EXPECT_EQ(r.get_text(), "é");
  EXPECT_EQ(r.get_bytes(), std::vector<uint8_t>{});
  EXPECT_TRUE(r.at_end());
}

TEST(WireReader, RejectsTextThatIsNotUtf8) {
  const std::vector<uint8_t> bytes = {0, 0, 0, 1, 0xff};
  WireReader r(bytes);
  EXPECT_FALSE(r.get_text());
}

}  // namespace
}  // namespace zarnit
