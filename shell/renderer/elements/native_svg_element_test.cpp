#include "shell/renderer/elements/native_svg_element.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using testing::C;

class NativeSvgElementTest : public testing::RendererFixture {
 protected:
  // The widget drawn over a transparent image.
  QImage render() {
    auto* svg = view<NativeSvgHostView>(1);
    QImage image(svg->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    svg->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }
};

TEST_F(NativeSvgElementTest, TheCodeIsScaledToFitAndCentred) {
  // A 2 x 2 box with one dark module at the top left, drawn in 200 x 100: the scale is 50,
  // the square is 100 wide and starts at x 50.
  apply({C::CreateNativeSvg{1}, C::ApplyLayout{1, 0, 0, 200, 100},
         C::AttributeNativeSvgSvg{
             1, R"(<svg viewBox="0 0 2 2"><rect fill="#ffffff"/><path fill="#000" d="M0 0h1v1"/></svg>)"}});
  const QImage image = render();
  EXPECT_EQ(image.pixelColor(25, 50).alpha(), 0) << "left of the square";
  EXPECT_EQ(image.pixelColor(175, 50).alpha(), 0) << "right of the square";
  EXPECT_EQ(image.pixelColor(55, 5), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(95, 45), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(105, 5), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(55, 55), QColor(Qt::white));
}

TEST_F(NativeSvgElementTest, ABadTextLeavesTheWidgetTransparentAndReplacesTheOldCode) {
  apply({C::CreateNativeSvg{1}, C::ApplyLayout{1, 0, 0, 20, 20},
         C::AttributeNativeSvgSvg{1, R"(<svg viewBox="0 0 1 1"><path d="M0 0h1v1"/></svg>)"}});
  EXPECT_EQ(render().pixelColor(10, 10), QColor(Qt::black));

  apply({C::AttributeNativeSvgSvg{1, R"(<svg viewBox="0 0 0 1"><path d="M0 0h1v1"/></svg>)"}});
  EXPECT_FALSE(view<NativeSvgHostView>(1)->cachedDoc().has_value());
  EXPECT_EQ(render().pixelColor(10, 10).alpha(), 0);
}

}  // namespace
}  // namespace shell
