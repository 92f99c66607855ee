/*
 * Checks the corner rule and background colours through the renderer fixture. Commands given to
 * apply() create and lay out elements, and the tests read back each widget's mask, its recorded
 * radius and rendered pixels. A style-painted text element is always masked. A native view paints
 * antialiased corners and is masked only while a shown child covers a corner square. The rule
 * reaches text, button and text area elements but not select. View backgrounds follow the given
 * colour or surface role.
 */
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

// A widget that Qt's style paints is rounded by its mask.
TEST_F(SurfaceTest, TheLargestRadiusRoundsAndClipsEveryCorner) {
  // Radii {4, 12, 0, 8} give 12 for every corner; on 100x60 the effective radius is min(12, 50,
  // 30) = 12.
  apply({C::CreateNativeText{1}, C::ApplyLayout{1, 0, 0, 100, 60},
         C::AttributeNativeTextBorderRadius{1, {4, 12, 0, 8}}});
  QWidget* widget = view(1);
  EXPECT_EQ(cornerRadius(widget), 12);
  const QRegion mask = widget->mask();
  // For row 0, dy = 11.5 and dx = sqrt(144 - 132.25) ≈ 3.43, so first = ceil(8.07) = 9. The row
  // spans x 9..90, leaving both corner pixels outside the mask.
  for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 59), QPoint(99, 59)}) {
    EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
  }
  EXPECT_TRUE(mask.contains(QPoint(50, 30)));
  // On row 0, inside the span 9..90.
  EXPECT_TRUE(mask.contains(QPoint(50, 0)));

  // The mask follows the size; zero radii square the corners again.
  apply({C::ApplyLayout{1, 0, 0, 200, 60}});
  // The Resize event rebuilds the mask, so row 0 now spans x 9..190 and (199, 0) stays clipped.
  EXPECT_FALSE(widget->mask().contains(QPoint(199, 0)));
  apply({C::AttributeNativeTextBorderRadius{1, {0, 0, 0, 0}}});
  // With radius 0, update() clears the mask instead of setting a region.
  EXPECT_TRUE(widget->mask().isEmpty());
}

// A native view paints its rounded background antialiased (edge pixels partly covered, not a
// 1-bit stair) and takes a mask only while a child reaches into a corner.
TEST_F(SurfaceTest, AViewPaintsSmoothCornersAndClipsOnlyChildrenInACorner) {
  apply({C::CreateNativeView{1}, C::ApplyLayout{1, 0, 0, 100, 60},
         C::AttributeNativeViewMacosBackgroundColor{1, {10, 20, 30, 255}},
         C::AttributeNativeViewBorderRadius{1, {12, 0, 0, 0}}});
  QWidget* widget = view(1);
  // No child covers a corner square, so the painted view keeps no mask.
  EXPECT_TRUE(widget->mask().isEmpty());
  QImage image(100, 60, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Only DrawChildren is passed, so Qt paints no window background and the transparent fill shows
  // wherever the view leaves a pixel unpainted.
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(image.pixelColor(50, 30), QColor(10, 20, 30));
  int partial = 0;
  // Row 1 crosses the arc within the first 12 columns, so some pixels there are partly covered.
  for (int x = 0; x < 12; ++x) {
    const int alpha = image.pixelColor(x, 1).alpha();
    if (alpha > 0 && alpha < 255) ++partial;
  }
  EXPECT_GT(partial, 0) << "the corner's edge is antialiased";

  struct Case {
    const char* name;
    QRect child;
    bool masked;
  };
  // With radius 12, the corner squares cover x 0..11 and 88..99 and y 0..11 and 48..59. A child
  // spanning x 12..87 touches none of them; a child at 95..99, 55..59 lies in the bottom right
  // square.
  const Case cases[] = {
      {"child in the middle", QRect(20, 20, 60, 20), false},
      {"child across the top left corner", QRect(0, 0, 30, 30), true},
      {"child in the bottom right corner", QRect(95, 55, 5, 5), true},
      {"child along the top edge, clear of corners", QRect(12, 0, 76, 10), false},
  };
  // Shown, so that the children's moves reach the view at once (a hidden window's wait for it
  // to be shown).
  widget->show();
  // ChildAdded installs the mask's filter on the child, so its later moves, resizes, shows and
  // hides each recompute the mask.
  auto* child = new QWidget(widget);
  child->show();  // as the tree shows every element widget it places
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    child->setGeometry(c.child);
    EXPECT_EQ(!widget->mask().isEmpty(), c.masked);
  }
  child->setGeometry(0, 0, 30, 30);
  ASSERT_FALSE(widget->mask().isEmpty());
  // HideToParent triggers an update, and childReachesACorner skips hidden children.
  child->hide();
  EXPECT_TRUE(widget->mask().isEmpty()) << "a hidden child paints nothing";
  child->show();
  // ChildRemoved triggers an update, and no remaining child reaches a corner.
  delete child;
  EXPECT_TRUE(widget->mask().isEmpty()) << "the child went";
  widget->hide();
}

TEST_F(SurfaceTest, CornerRulesReachTheElementsThatTakeThem) {
  apply({C::CreateNativeText{1}, C::AttributeNativeTextBorderRadius{1, {6, 0, 0, 0}},
         C::CreateNativeButton{2}, C::AttributeNativeButtonBorderRadius{2, {0, 7, 0, 0}},
         C::CreateNativeTextArea{3}, C::AttributeNativeTextAreaBorderRadius{3, {0, 0, 8, 0}},
         C::CreateNativeSelect{4}, C::AttributeNativeViewBorderRadius{4, {9, 9, 9, 9}}});
  // Each element records the largest of its four radii.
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
  // Default render flags: the pixel shows the view's own opaque fill.
  view(1)->render(&image);
  EXPECT_EQ(image.pixelColor(5, 5), QColor(10, 20, 30));

  apply({C::AttributeNativeViewMacosBackgroundColor{1, {10, 20, 30, 0}}});
  image.fill(Qt::transparent);
  // A zero-alpha background paints nothing, and without DrawWindowBackground nothing else is
  // painted under it either.
  view(1)->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);

  apply({C::AttributeNativeViewMacosBackgroundSurface{1, core::SurfaceColor::secondary}});
  // The secondary surface maps to the palette's Base role, and primary to Window.
  EXPECT_EQ(view<NativeView>(1)->background(), QApplication::palette().color(QPalette::Base));
  apply({C::AttributeNativeViewMacosBackgroundSurface{1, core::SurfaceColor::primary}});
  EXPECT_EQ(view<NativeView>(1)->background(), QApplication::palette().color(QPalette::Window));
}

}  // namespace
}  // namespace shell
