#include "shell/renderer/elements/native_button_element.h"

#include <gtest/gtest.h>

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

TEST_F(NativeButtonElementTest, IsBorderedTogglesTheFlatLook) {
  apply({C::CreateNativeButton{1}});
  EXPECT_FALSE(button()->isFlat());
  apply({C::AttributeNativeButtonMacosIsBordered{1, false}});
  EXPECT_TRUE(button()->isFlat());
  apply({C::AttributeNativeButtonMacosIsBordered{1, true}});
  EXPECT_FALSE(button()->isFlat());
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
