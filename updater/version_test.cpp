/*
 * Checks Version::parse and Version ordering with table cases. Each input's result is compared
 * with one expected string: the parsed value's text form on success, or the error's text on
 * failure. A second test walks an ascending list pairwise and checks that spellings differing only
 * in prefix or leading zeros compare equal.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

#include <string>

namespace updater {
namespace {

TEST(Version, ParseTable) {
  struct Case {
    std::string text;
    std::string expected;  // the text form, or the error's text
  };
  // These are the error texts the table expects. The cases pin that leading "v"s, leading zeros
  // and a "+" sign are accepted, while an upper-case "V", spaces and "-" are not. An empty string
  // still counts as one component.
  const std::string invalid = "component parse error: invalid digit found in string";
  const std::string empty = "component parse error: cannot parse integer from empty string";
  const std::string large = "component parse error: number too large to fit in target type";
  const Case cases[] = {
      {"0.1.0.37", "0.1.0.37"},
      {"v1.2.3.4", "1.2.3.4"},
      {"vv1.2.3.4", "1.2.3.4"},
      {"01.+2.003.4", "1.2.3.4"},
      {"00000255.0.0.0", "255.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"V1.2.3.4", invalid},
      {" 1.2.3.4", invalid},
      {"1.2.3.4 ", invalid},
      {"1.2.-3.4", invalid},
      {"1.2.3.+", invalid},
      {"1.2.3.25a6", invalid},
      {"1.2.3.256", large},
      {"1.2.3.256a", large},
      {"1.2.3.+256", large},
      {"1..3.4", empty},
      {"1.2.3", "expected 4 components, got 3"},
      {"1.2.3.4.5", "expected 4 components, got 5"},
      {"", "expected 4 components, got 1"},
      {"v", "expected 4 components, got 1"},
      {"...", empty},
      // The first bad piece decides, even when a later one is worse.
      {"1.x.999.4", invalid},
  };
  for (const Case& c : cases) {
    auto v = Version::parse(c.text);
    EXPECT_EQ(v.ok() ? v.value().text() : v.error().text(), c.expected) << "'" << c.text << "'";
  }
}

TEST(Version, OrderIsComponentWise) {
  const char* ascending[] = {"0.1.0.37", "0.1.0.38", "0.1.1.0", "0.2.0.0", "1.0.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const Version a = Version::parse(ascending[i]).value();
    const Version b = Version::parse(ascending[i + 1]).value();
    EXPECT_LT(a, b) << ascending[i];
    EXPECT_FALSE(b < a);
  }
  EXPECT_EQ(Version::parse("0.1.0.37").value(), Version::parse("v0.1.0.037").value());
  EXPECT_FALSE(Version::parse("0.1.0.37").value() > Version::parse("0.1.0.37").value());
}

}  // namespace
}  // namespace updater
