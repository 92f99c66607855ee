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

TEST(Utf8, CharCount) {
  EXPECT_EQ(utf8_char_count(""), 0u);
  EXPECT_EQ(utf8_char_count("note"), 4u);
  EXPECT_EQ(utf8_char_count("h\xC3\xA9llo \xF0\x9F\x98\x80"), 7u);
}

}  // namespace
}  // namespace core
