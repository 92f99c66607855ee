#include "core/renderer/number_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace core {
namespace {

TEST(ShortestNumber, WholeNumbersHaveNoFractionAndNoneUsesAnExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1"},         {800, "800"},     {12.5, "12.5"}, {0.1, "0.1"},
      {-3, "-3"},         {1e21, "1000000000000000000000"}, {1.5e-7, "0.00000015"},
      {0.0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest_number(c.value), c.text) << c.text;
}

TEST(ShortestNumber, FloatsAreShortestForTheirOwnPrecision) {
  EXPECT_EQ(shortest_number(0.1f), "0.1");
  EXPECT_EQ(shortest_number(1000.5f), "1000.5");
  EXPECT_EQ(shortest_number(600.0f), "600");
}

TEST(ParseWindowGeometry, AcceptsDecimalNumbersThatFitTheLayoutEngine) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"1200", 1200},         {"700.5", 700.5},        {"-20", -20},
      {"+3", 3},              {"1e3", 1000},           {".5", 0.5},
      {"wide", std::nullopt}, {"", std::nullopt},      {"12px", std::nullopt},
      {" 5", std::nullopt},   {"+-5", std::nullopt},   {"++5", std::nullopt},
      {"+", std::nullopt},    {"inf", std::nullopt},   {"-infinity", std::nullopt},
      {"nan", std::nullopt},  {"1e39", std::nullopt},  {"1e400", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_window_geometry(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace core
