#include "shell/renderer/elements/native_text_element.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <cstdlib>
#include <string>

#include "shell/testing/pixels.h"
#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using testing::C;

const std::string kCode = "565fc33c4ec87464edc8876c9f3214d0be0b2b4f4e8b9f1ac9d3e2f1a0b4c6d8";

// The rows of `image` inside `frame` that hold ink (pixels away from the background), as
// bands of consecutive rows: one band per line of text.
std::vector<std::pair<int, int>> inkBands(const QImage& image, const QRect& frame) {
  const QColor background = image.pixelColor(frame.topLeft());
  std::vector<std::pair<int, int>> bands;
  bool inBand = false;
  for (int y = frame.top(); y <= frame.bottom(); ++y) {
    bool ink = false;
    for (int x = frame.left(); x <= frame.right() && !ink; ++x) {
      ink = testing::colourDistance(image.pixelColor(x, y), background) > 64;
    }
    if (ink && !inBand) bands.push_back({y, y});
    if (ink) bands.back().second = y;
    inBand = ink;
  }
  return bands;
}

// The profile page's code: a 64-digit word in a 208 x 54 text inside its card.
class NativeTextElementTest : public testing::RendererFixture {
 protected:
  void makeCard(const std::string& text) {
    apply({C::CreateNativeView{1}, C::AttributeNativeViewMacosBackgroundSurface{
                                       1, core::SurfaceColor::secondary},
           C::AttributeNativeViewBorderRadius{1, {12, 12, 12, 12}}, C::CreateNativeText{2},
           C::AttributeNativeTextValue{2, text}, C::AppendChildren{1, {2}},
           C::ApplyLayout{1, 0, 0, 240, 70}, C::ApplyLayout{2, 16, 8, 208, 54}});
    view(1)->show();
  }
};

TEST_F(NativeTextElementTest, AWordLongerThanTheLineBreaksBetweenCharactersWithinTheFrame) {
  makeCard(kCode);
  const QImage image = view(1)->grab().toImage();
  const QRect frame = view(2)->geometry();
  // All 64 digits on three lines: the first two reach across the frame.
  const auto bands = inkBands(image, frame);
  ASSERT_EQ(bands.size(), 3u);
  for (const auto& band : {bands[0], bands[1]}) {
    int right = frame.left();
    for (int y = band.first; y <= band.second; ++y) {
      for (int x = frame.left(); x <= frame.right(); ++x) {
        if (testing::colourDistance(image.pixelColor(x, y), image.pixelColor(frame.topLeft())) >
            64) {
          right = std::max(right, x);
        }
      }
    }
    EXPECT_GT(right, frame.left() + frame.width() * 3 / 4);
  }

  // The laid-out lines hold all 64 digits, each line within the frame's width and all of
  // them within its height.
  auto* text = view<NativeTextView>(2);
  ASSERT_NE(text, nullptr);
  const QStringList lines = text->lines();
  EXPECT_EQ(lines.size(), 3);
  EXPECT_EQ(lines.join(QString()), QString::fromStdString(kCode));
  EXPECT_LE(text->linesHeight(), frame.height());
  const QFontMetrics metrics(text->font());
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), frame.width());
}

TEST_F(NativeTextElementTest, ASentenceStillWrapsAtSpaces) {
  const QString sentence = QStringLiteral("Scan this code with the other device to pair them");
  makeCard(sentence.toStdString());
  const QStringList lines = view<NativeTextView>(2)->lines();
  ASSERT_GT(lines.size(), 1);
  EXPECT_EQ(lines.join(QString()), sentence);
  // Every line but the last ends after a space: no word is broken.
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].endsWith(QLatin1Char(' '))) << lines[i].toStdString();
  }
}

TEST_F(NativeTextElementTest, TheTextIsKeptAsGivenAndShownVerticallyCentred) {
  const QString given = QStringLiteral("a\u00a0b\u2029c");
  makeCard(given.toStdString());
  auto* text = view<NativeTextView>(2);
  EXPECT_EQ(text->text(), given);
  // Shorter than its frame: as much room above the lines as below.
  const int top = text->viewport()->y();
  EXPECT_LE(std::abs(top - (text->height() - text->linesHeight() - top)), 1);
}

}  // namespace
}  // namespace shell
