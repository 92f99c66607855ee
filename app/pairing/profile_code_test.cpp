/*
 * Tests the profile page's pairing helpers: which sessions hide the code's text section, the copy
 * status texts, and when PairingQrMemo calls its encoder again.
 */
#include "app/pairing/profile_code.h"

#include <gtest/gtest.h>

#include "app/pairing/pairing_qr.h"

namespace pairing {
namespace {

TEST(CodeSection, HiddenOnlyForAnEmptyOrWhiteSpaceSession) {
  struct Case {
    std::string session;
    bool shown;
  };
  // U+200B lies outside the white-space range U+2000..U+200A, a lone 0xA0 is a continuation byte
  // with no lead, and NUL is below 0x09, so each of them counts as shown.
  const Case cases[] = {
      {"", false},
      {" ", false},
      {"\t\n\r\v\f ", false},
      {"\u00a0\u3000\u2028\u205f\u1680\u0085", false},  // Unicode white space, not ASCII
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
      {"abc ", true},
      {"  x  ", true},
      {"\u200b", true},  // zero width space is not white space
      {"\xA0", true},    // a stray byte, not U+00A0
      {std::string("\0", 1), true},
  };
  for (const auto& c : cases) EXPECT_EQ(code_section_shown(c.session), c.shown) << c.session;
}

TEST(CopyStatusText, NoneCopiedElseFailed) {
  EXPECT_EQ(copy_status_text(0), "");
  EXPECT_EQ(copy_status_text(1), "Copied to clipboard");
  EXPECT_EQ(copy_status_text(2), "Copy failed");
  EXPECT_EQ(copy_status_text(255), "Copy failed");
}

// Counts encoder calls; the test that reads it resets it at its start.
int g_encodes = 0;
std::string counting_encoder(std::string_view payload) {
  ++g_encodes;
  return "svg of " + std::string(payload);
}

TEST(PairingQrMemo, EncodesOncePerSessionText) {
  g_encodes = 0;
  PairingQrMemo memo(&counting_encoder);
  EXPECT_EQ(memo.svg_for("ab"), "svg of velmorant://pair?session=ab");
  EXPECT_EQ(memo.svg_for("ab"), "svg of velmorant://pair?session=ab");
  EXPECT_EQ(g_encodes, 1);
  // A trailing space makes a different session text and so a new encode; the empty session after
  // it is a third, and the repeat is served from the cache.
  EXPECT_EQ(memo.svg_for("ab "), "svg of velmorant://pair?session=ab ");
  EXPECT_EQ(memo.svg_for(""), "svg of velmorant://pair?session=");
  EXPECT_EQ(memo.svg_for(""), "svg of velmorant://pair?session=");
  EXPECT_EQ(g_encodes, 3);
}

TEST(PairingQrMemo, TheRealEncoderGivesTheSvgOrTheEmptyText) {
  PairingQrMemo memo;
  const std::string session(64, 'a');
  EXPECT_EQ(memo.svg_for(session), pairing_qr_svg(pairing_payload(session)).value());
  // A 3000-byte session makes a payload longer than 2331 bytes, so the real encoder fails and the
  // memo holds the empty text.
  EXPECT_EQ(memo.svg_for(std::string(3000, '7')), "");
}

}  // namespace
}  // namespace pairing
