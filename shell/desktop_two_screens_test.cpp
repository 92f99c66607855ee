// The screens service on Qt's offscreen platform configured with two screens
// (testdata/two_screens.json): the primary first, then the other, with the geometry Qt reports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QScreen>

#include "shell/desktop_callback_impl.h"
#include "shell/testing/recording_event_sink.h"

namespace shell {
namespace {

// The platform's configuration file, named before the test environment makes the application.
[[maybe_unused]] const bool kTwoScreens = [] {
  return ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" SHELL_TWO_SCREENS_CONFIG, 1) == 0;
}();

TEST(DesktopCallbackImplTwoScreens, ThePrimaryAndTheOtherScreen) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  ASSERT_EQ(QGuiApplication::primaryScreen()->name(), "Laptop");
  testing::RecordingEventSink sink;
  DesktopCallbackImpl desktop(sink, std::make_unique<QtScreenSource>());
  const core::ScreenInfo info = desktop.list_all_screens();
  const core::ScreenBounds laptop{0, 0, 1440, 900};
  const core::ScreenBounds monitor{1440, 0, 2560, 1440};
  // The offscreen platform has no panels: the safe area is the whole screen.
  EXPECT_EQ(info.primary, (core::Screen{laptop, laptop}));
  EXPECT_EQ(info.others, (std::vector<core::Screen>{{monitor, monitor}}));
}

}  // namespace
}  // namespace shell
