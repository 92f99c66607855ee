// The running copy's side of an activation: its frontmost window is restored, raised and made
// the active window, and the log says so only once the window system has made it active.
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include "shell/testing/renderer_fixture.h"
#include "shell/testing/shell_log_capture.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;

class ActivationTest : public testing::RendererFixture {
 protected:
  // The home window (1) with a close listener, and, when `withChild`, a child window (2) over it.
  void showWindows(bool withChild) {
    apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowTitle{1, "Home"},
           C::AttributeDesktopNativeWindowWindowId{1, "home"},
           C::AddEventListener{1, EventKind::close}});
    if (withChild) {
      apply({C::CreateDesktopNativeWindow{2}, C::AttributeDesktopNativeWindowTitle{2, "Profile"},
             C::AttributeDesktopNativeWindowParentWindowId{2, "home"},
             C::AddEventListener{2, EventKind::close}});
    }
    drainMainThread();
  }
};

TEST_F(ActivationTest, AMinimisedWindowIsRestoredAndMadeActive) {
  showWindows(false);
  windowOf(1)->showMinimized();
  drainMainThread();
  ASSERT_TRUE(windowOf(1)->isMinimized());
  testing::ShellLogCapture log;

  raiseFrontmostWindow();
  drainMainThread();

  EXPECT_FALSE(windowOf(1)->isMinimized());
  EXPECT_TRUE(windowOf(1)->isActiveWindow());
  EXPECT_TRUE(log.contains("activation: raising 'Home'"));
  EXPECT_TRUE(log.contains("activation: 'Home' is the active window"));
}

// The child window the user was in stays in front: the main window is not what is raised.
TEST_F(ActivationTest, TheActiveChildWindowIsTheFrontmost) {
  showWindows(true);
  windowOf(2)->activateWindow();
  drainMainThread();
  ASSERT_TRUE(windowOf(2)->isActiveWindow());
  testing::ShellLogCapture log;

  raiseFrontmostWindow();
  drainMainThread();

  EXPECT_TRUE(windowOf(2)->isActiveWindow());
  EXPECT_TRUE(log.contains("activation: raising 'Profile'"));
  EXPECT_FALSE(log.contains("activation: raising 'Home'"));
}

TEST_F(ActivationTest, WithoutAShownWindowNothingIsRaised) {
  testing::ShellLogCapture log;
  raiseFrontmostWindow();
  EXPECT_EQ(log.messages(), std::vector<std::string>{"activation: no window to raise"});
}

}  // namespace
}  // namespace shell
