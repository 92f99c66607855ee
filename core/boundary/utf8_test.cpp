#include "core/boundary/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

TEST(Utf8, Validity) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ascii with NUL", std::string("a\0b", 3), true},
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"last before surrogates", "\xED\x9F\xBF", true},
      {"first after surrogates", "\xEE\x80\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"stray continuation", "\x80", false},
      {"overlong two-byte", "\xC0\x80", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead byte", "\xF5\x80\x80\x80", false},
      {"FF byte", "\xFF", false},
      {"truncated at the end", "ab\xE2\x82", false},
      {"missing continuation", "\xE2\x28\xA1", false},
      {"bad third byte", "\xF0\x9F\x28\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
  }
}

// Long texts are checked in blocks of ASCII; a fault must be found wherever it falls against
// block edges (first or last byte of a block, a character across two blocks, the tail after
// the last whole block), and a well-formed character anywhere must pass.
TEST(Utf8, ValidityOfLongTexts) {
  struct Case {
    const char* name;
    std::string piece;
    bool valid;
  };
  const Case cases[] = {
      {"two-byte", "\xC3\xA9", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"stray continuation", "\x80", false},
      {"FF byte", "\xFF", false},
      {"overlong two-byte", "\xC0\x80", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"missing continuation", "\xE2\x28\xA1", false},
      {"truncated four-byte", "\xF0\x9F\x98", false},
  };
  const std::size_t sizes[] = {1, 63, 64, 65, 127, 128, 129, 200};
  for (const auto& c : cases) {
    for (const std::size_t size : sizes) {
      for (std::size_t at = 0; at + c.piece.size() <= size; ++at) {
        std::string text(size, 'a');
        text.replace(at, c.piece.size(), c.piece);
        ASSERT_EQ(is_valid_utf8(text), c.valid) << c.name << " at " << at << " of " << size;
      }
      // At the very end, with the text's last character cut short.
      std::string text(size, 'a');
      text += c.piece.substr(0, c.piece.size() - 1);
      EXPECT_EQ(is_valid_utf8(text), c.piece.size() == 1)
          << c.name << " cut short after " << size;
    }
  }
}

TEST(Utf8, CharCount) {
  EXPECT_EQ(utf8_char_count(""), 0u);
  EXPECT_EQ(utf8_char_count("note"), 4u);
  EXPECT_EQ(utf8_char_count("h\xC3\xA9llo \xF0\x9F\x98\x80"), 7u);
}

// Long texts are counted in blocks; counts must not depend on where characters fall against
// block edges, on the tail after the last whole block, or on texts long enough for a lane to
// wrap if it were never emptied.
TEST(Utf8, CharCountOfLongTexts) {
  struct Case {
    const char* name;
    std::string unit;
    std::size_t unit_chars;
  };
  const Case cases[] = {
      {"ascii", "a", 1},
      {"two-byte", "\xC3\xA9", 1},
      {"three-byte", "\xE2\x82\xAC", 1},
      {"four-byte", "\xF0\x9F\x98\x80", 1},
      {"mixed, odd length", "a\xC3\xA9\xF0\x9F\x98\x80\n", 4},
      {"stray continuation bytes", "\x80\xBF", 0},
  };
  const std::size_t repeats[] = {1, 21, 22, 63, 64, 65, 4095, 5000, 70000};
  for (const auto& c : cases) {
    for (const std::size_t n : repeats) {
      std::string text;
      for (std::size_t i = 0; i < n; ++i) text += c.unit;
      EXPECT_EQ(utf8_char_count(text), n * c.unit_chars) << c.name << " x" << n;
      // Shifted by one byte, so that blocks start inside characters.
      EXPECT_EQ(utf8_char_count("b" + text), n * c.unit_chars + 1) << c.name << " x" << n;
    }
  }
}

}  // namespace
}  // namespace core
