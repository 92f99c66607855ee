#include "shell/desktop_callback_impl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "shell/testing/recording_event_sink.h"

namespace shell {
namespace {

class FakeScreenSource final : public ScreenSource {
 public:
  std::vector<core::Screen> screens() const override { return list; }
  void change(std::vector<core::Screen> next) {
    list = std::move(next);
    emit changed();
  }
  std::vector<core::Screen> list;
};

const core::Screen kLaptop{{0, 0, 1440, 900}, {0, 25, 1440, 875}};
const core::Screen kMonitor{{1440, 0, 2560, 1440}, {1440, 0, 2560, 1400}};

void drain() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

TEST(DesktopCallbackImplTest, ThePrimaryFirstAndTheFallbackWithoutScreens) {
  testing::RecordingEventSink sink;
  auto source = std::make_unique<FakeScreenSource>();
  source->list = {kLaptop, kMonitor};
  FakeScreenSource* fake = source.get();
  DesktopCallbackImpl desktop(sink, std::move(source));
  EXPECT_EQ(desktop.list_all_screens(), (core::ScreenInfo{kLaptop, {kMonitor}}));
  fake->change({});
  const core::ScreenBounds fallback{0, 0, 1920, 1080};
  EXPECT_EQ(desktop.list_all_screens(), (core::ScreenInfo{{fallback, fallback}, {}}));
}

TEST(DesktopCallbackImplTest, OneEventPerChangeWhileEnabledAfterTheCopyIsUpdated) {
  testing::RecordingEventSink sink;
  auto source = std::make_unique<FakeScreenSource>();
  source->list = {kLaptop};
  FakeScreenSource* fake = source.get();
  DesktopCallbackImpl desktop(sink, std::move(source));
  std::vector<core::ScreenInfo> seen;
  sink.onEvent = [&](const core::ShellEvent&) { seen.push_back(desktop.list_all_screens()); };

  desktop.manage_screen_changes_listener(true);
  desktop.manage_screen_changes_listener(true);
  fake->change({kLaptop, kMonitor});
  drain();
  // A burst of signals for one change: one event.
  fake->change({kMonitor});
  fake->change({kMonitor});
  fake->change({kMonitor, kLaptop});
  drain();
  desktop.manage_screen_changes_listener(false);
  fake->change({kLaptop});
  drain();

  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(seen[0], (core::ScreenInfo{kLaptop, {kMonitor}}));
  EXPECT_EQ(seen[1], (core::ScreenInfo{kMonitor, {kLaptop}}));
  EXPECT_EQ(desktop.list_all_screens(), (core::ScreenInfo{kLaptop, {}}));
}

TEST(DesktopCallbackImplTest, QtsScreensAreReadAsTheyAre) {
  testing::RecordingEventSink sink;
  DesktopCallbackImpl desktop(sink, std::make_unique<QtScreenSource>());
  QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  const core::ScreenInfo info = desktop.list_all_screens();
  EXPECT_EQ(info.primary.full.width, primary->geometry().width());
  EXPECT_EQ(info.primary.safeArea.height, primary->availableGeometry().height());
  EXPECT_EQ(info.others.size(), static_cast<std::size_t>(QGuiApplication::screens().size() - 1));
}

}  // namespace
}  // namespace shell
