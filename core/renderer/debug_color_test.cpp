#include "core/renderer/debug_color.h"

#include <gtest/gtest.h>

#include <optional>

namespace core {
namespace {

TEST(ParseDebugColor, ReadsSixOrEightHexDigits) {
  struct Case {
    const char* text;
    std::optional<Color> color;
  };
  const Case cases[] = {
      {"#ff8000", Color{255, 128, 0, 255}},
      {"#ff800080", Color{255, 128, 0, 128}},
      {"ff8000", Color{255, 128, 0, 255}},     // the "#" is optional
      {"#FF80aB", Color{255, 128, 171, 255}},  // either case
      {"#+ff800", Color{15, 248, 0, 255}},     // a "+" counts toward the six characters
      {"#fff", std::nullopt},
      {"#ff80000", std::nullopt},
      {"##ff8000", std::nullopt},  // only one "#" is stripped
      {"#ff80zz", std::nullopt},
      {"#-ff800", std::nullopt},
      {"#++ff80", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_debug_color(c.text), c.color) << c.text;
}

TEST(GeneratedDebugColor, SpreadsIdsAroundTheHueCircle) {
  EXPECT_EQ(generated_debug_color(1), (Color{114, 148, 229, 255}));
  EXPECT_EQ(generated_debug_color(2), (Color{181, 229, 114, 255}));
  EXPECT_NE(generated_debug_color(3), generated_debug_color(4));
}

}  // namespace
}  // namespace core
