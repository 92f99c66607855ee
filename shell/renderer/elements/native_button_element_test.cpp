#include "shell/renderer/elements/native_button_element.h"

#include <gtest/gtest.h>

#include "shell/renderer/surface.h"
#include "shell/testing/pixels.h"
#include "shell/testing/renderer_fixture.h"
#include "shell/testing/shell_log_capture.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;

class NativeButtonElementTest : public testing::RendererFixture {
 protected:
  NativeButtonView* button() { return view<NativeButtonView>(1); }
};

TEST_F(NativeButtonElementTest, LabelsShowAmpersandsLiterally) {
  apply({C::CreateNativeButton{1}, C::AttributeNativeButtonLabel{1, "Save & sync"}});
  EXPECT_EQ(button()->text(), "Save && sync");
  EXPECT_EQ(button()->label(), "Save & sync");
  EXPECT_TRUE(button()->shortcut().isEmpty());
}

TEST_F(NativeButtonElementTest, ARoundedBorderedButtonHasItsBorderAlongEveryCorner) {
  // In a view, as on a page: a child is clipped to its rounded corners when drawn.
  apply({C::CreateNativeView{2}, C::CreateNativeButton{1}, C::AttributeNativeButtonLabel{1, "Login"},
         C::AttributeNativeButtonBorderRadius{1, {8, 8, 8, 8}}, C::AppendChildren{2, {1}},
         C::ApplyLayout{2, 0, 0, 200, 60}, C::ApplyLayout{1, 20, 10, 140, 32}});
  QWidget* page = view<QWidget>(2);
  page->show();  // a hidden widget gets its size, and so its corners, only when shown
  const QImage image = page->grab().toImage();
  const QRect frame = button()->geometry();
  // The style draws the straight edges; the corners carry the same colour.
  const QColor border = image.pixelColor(frame.center().x(), frame.top());
  const auto gaps = testing::cornerArcGaps(image, frame, 8, border);
  EXPECT_TRUE(gaps.empty()) << gaps.size() << " points of the corners' arcs lack the border";
}

TEST_F(NativeButtonElementTest, IsBorderedTogglesTheFlatLook) {
  apply({C::CreateNativeButton{1}});
  EXPECT_FALSE(button()->isFlat());
  apply({C::AttributeNativeButtonMacosIsBordered{1, false}});
  EXPECT_TRUE(button()->isFlat());
  apply({C::AttributeNativeButtonMacosIsBordered{1, true}});
  EXPECT_FALSE(button()->isFlat());

  // A flat button has no frame, so its rounded corners carry no outline either.
  apply({C::AttributeNativeButtonBorderRadius{1, {8, 8, 8, 8}}});
  EXPECT_TRUE(hasCornerOutline(button()));
  apply({C::AttributeNativeButtonMacosIsBordered{1, false}});
  EXPECT_FALSE(hasCornerOutline(button()));
  apply({C::AttributeNativeButtonMacosIsBordered{1, true}});
  EXPECT_TRUE(hasCornerOutline(button()));
}

TEST_F(NativeButtonElementTest, ClicksFollowTheWiring) {
  testing::ShellLogCapture log;
  apply({C::CreateNativeButton{1}, C::AddEventListener{1, EventKind::click}});
  button()->click();
  // A second wiring replaces the id that clicks report.
  NativeButtonElement().wireEventListener(button(), 7, EventKind::click, state);
  button()->click();
  // Other kinds leave the wiring alone; unwiring click ends it.
  apply({C::RemoveEventListener{1, EventKind::input}});
  button()->click();
  apply({C::RemoveEventListener{1, EventKind::click}});
  button()->click();

  const std::vector<core::ShellEvent> expected = {core::ShellEvent::Click{1},
                                                  core::ShellEvent::Click{7},
                                                  core::ShellEvent::Click{7}};
  EXPECT_EQ(sink.events, expected);
  EXPECT_EQ(button()->clickHandler(), nullptr);
  const auto messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "NativeButtonClickHandler: clicked, elementId=7"),
            2);
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "NativeButtonClickHandler: clicked, elementId=1"),
            1);
}

}  // namespace
}  // namespace shell
