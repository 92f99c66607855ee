#include "shell/renderer/surface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>

#include "shell/renderer/elements/native_view_element.h"
#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using testing::C;

class SurfaceTest : public testing::RendererFixture {};

TEST_F(SurfaceTest, TheLargestRadiusRoundsAndClipsEveryCorner) {
  apply({C::CreateNativeView{1}, C::ApplyLayout{1, 0, 0, 100, 60},
         C::AttributeNativeViewBorderRadius{1, {4, 12, 0, 8}}});
  QWidget* widget = view(1);
  EXPECT_EQ(cornerRadius(widget), 12);
  const QRegion mask = widget->mask();
  for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 59), QPoint(99, 59)}) {
    EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
  }
  EXPECT_TRUE(mask.contains(QPoint(50, 30)));
  EXPECT_TRUE(mask.contains(QPoint(50, 0)));

  // The mask follows the size; zero radii square the corners again.
  apply({C::ApplyLayout{1, 0, 0, 200, 60}});
  EXPECT_FALSE(widget->mask().contains(QPoint(199, 0)));
  apply({C::AttributeNativeViewBorderRadius{1, {0, 0, 0, 0}}});
  EXPECT_TRUE(widget->mask().isEmpty());
}

TEST_F(SurfaceTest, CornerRulesReachTheElementsThatTakeThem) {
  apply({C::CreateNativeText{1}, C::AttributeNativeTextBorderRadius{1, {6, 0, 0, 0}},
         C::CreateNativeButton{2}, C::AttributeNativeButtonBorderRadius{2, {0, 7, 0, 0}},
         C::CreateNativeTextArea{3}, C::AttributeNativeTextAreaBorderRadius{3, {0, 0, 8, 0}},
         C::CreateNativeSelect{4}, C::AttributeNativeViewBorderRadius{4, {9, 9, 9, 9}}});
  EXPECT_EQ(cornerRadius(view(1)), 6);
  EXPECT_EQ(cornerRadius(view(2)), 7);
  EXPECT_EQ(cornerRadius(view(3)), 8);
  EXPECT_EQ(cornerRadius(view(4)), 0) << "a select takes no radius";
}

TEST_F(SurfaceTest, ViewBackgroundsArePaintedAsGiven) {
  apply({C::CreateNativeView{1}, C::ApplyLayout{1, 0, 0, 10, 10},
         C::AttributeNativeViewMacosBackgroundColor{1, {10, 20, 30, 255}}});
  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  view(1)->render(&image);
  EXPECT_EQ(image.pixelColor(5, 5), QColor(10, 20, 30));

  apply({C::AttributeNativeViewMacosBackgroundColor{1, {10, 20, 30, 0}}});
  image.fill(Qt::transparent);
  view(1)->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);

  apply({C::AttributeNativeViewMacosBackgroundSurface{1, core::SurfaceColor::secondary}});
  EXPECT_EQ(view<NativeView>(1)->background(), QApplication::palette().color(QPalette::Base));
  apply({C::AttributeNativeViewMacosBackgroundSurface{1, core::SurfaceColor::primary}});
  EXPECT_EQ(view<NativeView>(1)->background(), QApplication::palette().color(QPalette::Window));
}

}  // namespace
}  // namespace shell
