#include "shell/renderer/elements/qr_svg.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shell {
namespace {

QString svgWithViewBox(const char* box) {
  return QString(R"(<svg viewBox="%1"><path d="M0 0h1v1"/></svg>)").arg(QString::fromUtf8(box));
}

TEST(QrSvgTest, ViewBoxNeedsFourNumbersWithAUsableSize) {
  struct Case {
    const char* box;
    std::optional<QRectF> expected;
  };
  const Case cases[] = {
      {"0 0 33 33", QRectF(0, 0, 33, 33)},
      {"0,0,33,33", QRectF(0, 0, 33, 33)},
      {"  -4 , 2   10,20 ", QRectF(-4, 2, 10, 20)},
      {"0 0 x 33 33", QRectF(0, 0, 33, 33)},
      {"0 0 3.3e1 33", QRectF(0, 0, 33, 33)},
      {"0 0 33", std::nullopt},
      {"0 0 33 33 33", std::nullopt},
      {"", std::nullopt},
      {"0 0 0 33", std::nullopt},
      {"0 0 33 -1", std::nullopt},
      {"0 0 inf 33", std::nullopt},
      {"0 0 33 nan", std::nullopt},
      {"nan 0 33 33", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    const std::optional<ParsedQrSvg> parsed = parseQrSvg(svgWithViewBox(c.box));
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->viewBox, *c.expected);
    }
  }
  EXPECT_EQ(parseQrSvg(R"(<svg><path d="M0 0h1v1"/></svg>)"), std::nullopt);
  EXPECT_EQ(parseQrSvg(R"(<svg viewBox='0 0 1 1'><path d="M0 0h1v1"/></svg>)"), std::nullopt);
}

TEST(QrSvgTest, ColoursAreHexInThreeOrSixDigits) {
  struct Case {
    const char* text;
    std::optional<QColor> expected;
  };
  const Case cases[] = {
      {"#fff", QColor(255, 255, 255)},
      {"#1a2B3c", QColor(0x1a, 0x2b, 0x3c)},
      {"000000", QColor(0, 0, 0)},
      {"#abc", QColor(0xaa, 0xbb, 0xcc)},
      {"white", std::nullopt},
      {"#ffff", std::nullopt},
      {"#ff000080", std::nullopt},
      {"#-12345", std::nullopt},
      {"#12345g", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readSvgColor(QString::fromUtf8(c.text)), c.expected);
  }
}

TEST(QrSvgTest, FillsComeFromTheFirstRectAndPathWithDefaults) {
  const std::optional<ParsedQrSvg> parsed = parseQrSvg(
      R"(<svg viewBox="0 0 2 2"><rect width="100%" fill="#102030"/>)"
      R"(<path fill="#405060" d="M0 0h1v1"/></svg>)");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->backgroundColor, QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(parsed->foregroundColor, QColor(0x40, 0x50, 0x60));

  const std::optional<ParsedQrSvg> defaults =
      parseQrSvg(R"(<svg viewBox="0 0 2 2"><rect fill="white"/><path d="M0 0h1v1"/></svg>)");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->backgroundColor, QColor(Qt::white));
  EXPECT_EQ(defaults->foregroundColor, QColor(Qt::black));
}

TEST(QrSvgTest, PathRunsMakeRectanglesOnlyFromMThenHThenV) {
  struct Case {
    const char* d;
    std::vector<QRectF> expected;
  };
  const Case cases[] = {
      {"M4 4h1v1H4z", {QRectF(4, 4, 1, 1)}},
      {"M1 1h2v3", {QRectF(1, 1, 2, 3)}},
      {"M1 1v3", {}},
      {"M1 1h2v3v4", {QRectF(1, 1, 2, 3)}},
      {"M1,1 h2 v3 M5 6h1v1", {QRectF(1, 1, 2, 3), QRectF(5, 6, 1, 1)}},
      {"M1 1h-2v-3", {QRectF(1, 1, -2, -3)}},
      {"M0.5 .5h1v1", {QRectF(0.5, 0.5, 1, 1)}},
      {"M1 1H2V3", {}},
      {"m1 1h1v1", {}},
      {"M1 x h1v1", {}},
      {"M1 1h1 2v1", {QRectF(1, 1, 1, 1)}},  // the stray 2 is skipped
      {"M1 1h1-2v1", {}},  // "1-2" is one run that does not convert
      {"M\u0661 1h1v1", {}},  // a numeric character outside ASCII is no digit here
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    const QString svg = QString(R"(<path d="%1"/>)").arg(QString::fromUtf8(c.d));
    EXPECT_EQ(readQrPathModules(svg), c.expected);
  }
}

TEST(QrSvgTest, APathWithoutModulesFailsTheParse) {
  EXPECT_EQ(parseQrSvg(R"(<svg viewBox="0 0 2 2"><rect fill="#fff"/></svg>)"), std::nullopt);
  EXPECT_EQ(parseQrSvg(R"(<svg viewBox="0 0 2 2"><path d="M0 0H1V1z"/></svg>)"), std::nullopt);
}

}  // namespace
}  // namespace shell
