/*
 * Tests the camera element and its decode pipeline. The camera is driven through renderer
 * commands, with a fake frame source that records each start, switch, pause, resume and stop in a
 * shared log. The camera tests cover when capture starts and stops, when it resumes, how a QR code
 * found in a frame becomes a qrDetected event on the main thread, and how late decode results are
 * dropped. The pipeline tests call CameraDecodePipeline directly, with a clock and a decoder that
 * each test controls. A last table checks colorFromHex.
 */
#include "shell/renderer/elements/native_camera_element.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <latch>
#include <thread>

#include "shell/main_thread.h"
#include "shell/testing/camera_frames.h"
#include "shell/testing/fake_camera_frame_source.h"
#include "shell/testing/renderer_fixture.h"
#include "zarnit-core/testing/qr_render.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;

// The text that every rendered QR picture encodes and that every expected QrDetected event must
// carry.
const std::string kPayload =
    "velmorant://pair?session=" + std::string("0123456789abcdef0123456789abcdef") +
    "0123456789abcdef0123456789abcdef";

// Runs main-thread work until `done` holds, for at most five seconds.
bool waitUntil(const std::function<bool()>& done) {
  // done is checked before any event runs, so a condition that already holds returns true at once.
  // The 5000 ms bound turns a hang into a failed assertion.
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 5000) return false;
    // Posted events are sent first, so results that worker threads post to the main thread reach
    // the sink inside this loop.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Lets decode and push threads run between polls.
    std::this_thread::yield();
  }
  return true;
}

class NativeCameraElementTest : public testing::RendererFixture {
 protected:
  // The hooks are set in the fixture's constructor, before any command is applied. Every camera a
  // test creates therefore uses a fake source that shares `log`, unless the test replaces
  // makeSource.
  NativeCameraElementTest() {
    CameraEnvironment& env = state.mutableCameraEnvironment();
    env.makeSource = [this] {
      auto source = std::make_unique<testing::FakeCameraFrameSource>(log);
      // A raw pointer to the newest source. The unique_ptr goes to the caller, so the pointer is
      // valid only while that owner keeps the source.
      lastSource = source.get();
      return source;
    };
    // Media time in seconds, read atomically because frames can be offered from the thread that
    // pushes them.
    env.mediaClock = [this] { return clock.load(); };
    // Read at each call, so a test can flip `granted` between calls and change the outcome of the
    // next one.
    env.accessGranted = [this] { return granted; };
  }

  // Id 2 is the camera in most tests.
  NativeCameraHostView* camera(core::ElementId id = 2) { return view<NativeCameraHostView>(id); }

  // A window 1 holding camera 2, laid out at 320 x 240.
  void showCameraInWindow() {
    // The non-empty 320 x 240 layout is what starts capture, so every test that uses this helper
    // begins with one "start" in the log.
    apply({C::CreateDesktopNativeWindow{1}, C::CreateNativeCamera{2}, C::AppendChildren{1, {2}},
           C::ApplyLayout{2, 0, 0, 320, 240}});
  }

  // A luma plane of width x height holding the QR code for kPayload.
  std::vector<std::uint8_t> qrPicture(int width, int height) {
    return zarnit::testing::render_qr_luma(&kPayload, static_cast<std::uint32_t>(width),
                                           static_cast<std::uint32_t>(height), {});
  }

  // Shared with every fake source, so calls recorded by a source that was already destroyed can
  // still be read.
  std::shared_ptr<testing::FakeCameraLog> log = std::make_shared<testing::FakeCameraLog>();
  testing::FakeCameraFrameSource* lastSource = nullptr;
  std::atomic<double> clock{100.0};
  bool granted = true;
};

// A layout of width 0 counts as empty and starts nothing; the first layout of 320 x 240 starts the
// chosen device.
TEST_F(NativeCameraElementTest, CaptureStartsAtTheFirstNonEmptyLayoutWithTheChosenDevice) {
  apply({C::CreateNativeCamera{2}, C::AttributeNativeCameraDeviceId{2, "cam-b"},
         C::ApplyLayout{2, 0, 0, 0, 240}});
  EXPECT_FALSE(camera()->captureStarted());
  EXPECT_TRUE(log->calls.empty());
  apply({C::ApplyLayout{2, 0, 0, 320, 240}});
  EXPECT_TRUE(camera()->captureStarted());
  EXPECT_EQ(camera()->geometry(), QRect(0, 0, 320, 240));
  // Later layouts, the same id again, then a switch: no restart.
  apply({C::ApplyLayout{2, 0, 0, 640, 480}, C::AttributeNativeCameraDeviceId{2, "cam-b"},
         C::AttributeNativeCameraDeviceId{2, ""}});
  // An empty device id is logged as a switch to cam-default, not as a second start. Repeating
  // cam-b adds no entry.
  EXPECT_EQ(log->calls, (std::vector<std::string>{"start:cam-b", "switch:cam-default"}));
}

TEST_F(NativeCameraElementTest, WithoutADeviceNothingStartsUntilOneAppears) {
  // With no devices listed, neither the layout nor the device id can start capture.
  log->devices.clear();
  apply({C::CreateNativeCamera{2}, C::ApplyLayout{2, 0, 0, 320, 240},
         C::AttributeNativeCameraDeviceId{2, "cam-b"}});
  EXPECT_FALSE(camera()->captureStarted());
  log->devices = {"cam-b"};
  // Once a device is listed, a layout that differs by one pixel is what makes the camera try again
  // here.
  apply({C::ApplyLayout{2, 0, 0, 320, 241}});
  EXPECT_EQ(log->calls, (std::vector<std::string>{"start:cam-b"}));
}

TEST_F(NativeCameraElementTest, AQrCodeIsReportedOnTheMainThreadWithTheWiredId) {
  showCameraInWindow();
  apply({C::AddEventListener{2, EventKind::qrDetected}});
  bool onMainThread = false;
  // Overwritten at each event, so it tells whether the most recent event was sent on the main
  // thread.
  sink.onEvent = [&](const core::ShellEvent&) { onMainThread = isMainThread(); };
  const int w = 640, h = 480;
  const std::vector<std::uint8_t> picture = qrPicture(w, h);

  struct Case {
    const char* name;
    QVideoFrame frame;
  };
  // The same picture in two pixel formats; each one must decode to the same payload.
  const Case cases[] = {{"bgra", testing::bgraVideoFrame(picture, w, h)},
                        {"nv12", testing::nv12VideoFrame(picture, w, h)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.events.clear();
    // One second later for each case, far past the sampling interval, so the second frame is not
    // skipped as too early.
    clock = clock + 1.0;
    // The worker posts a result before it is free for the next frame, and a frame offered
    // meanwhile is dropped: the next case's frame waits for it.
    ASSERT_TRUE(waitUntil([&] { return !camera()->decodeInFlight(); }));
    // join makes the push finish before the wait starts, while the frame itself is offered from a
    // thread that is not the main thread.
    std::thread([&] { lastSource->push(c.frame); }).join();  // frames come from other threads
    ASSERT_TRUE(waitUntil([&] { return !sink.events.empty(); }));
    EXPECT_EQ(sink.events.front(), (core::ShellEvent{core::ShellEvent::QrDetected{2, kPayload}}));
    EXPECT_TRUE(onMainThread);
  }
}

// Uses the real Qt source in place of the fake. A frame set on its QVideoSink goes through the
// same path to the decoder.
TEST_F(NativeCameraElementTest, FramesThroughQtsOwnVideoSinkAreDecodedToo) {
  QtCameraFrameSource* qtSource = nullptr;
  state.mutableCameraEnvironment().makeSource = [&] {
    auto source = std::make_unique<QtCameraFrameSource>();
    qtSource = source.get();
    return source;
  };
  apply({C::CreateNativeCamera{2}, C::AddEventListener{2, EventKind::qrDetected}});
  // Creating the camera is enough to build its source; no layout is applied in this test.
  ASSERT_NE(qtSource, nullptr);
  const int w = 640, h = 480;
  qtSource->videoSink()->setVideoFrame(testing::bgraVideoFrame(qrPicture(w, h), w, h));
  ASSERT_TRUE(waitUntil([&] { return !sink.events.empty(); }));
  EXPECT_EQ(sink.events.front(), (core::ShellEvent{core::ShellEvent::QrDetected{2, kPayload}}));
}

TEST_F(NativeCameraElementTest, LateResultsAreDroppedAfterUnwiringOrTeardown) {
  showCameraInWindow();
  apply({C::AddEventListener{2, EventKind::qrDetected}});
  NativeCameraHostView* view = camera();
  // A result for another id, after unwiring, or after teardown never becomes an event.
  view->deliverDecoded(9, kPayload);
  apply({C::RemoveEventListener{2, EventKind::qrDetected}});
  view->deliverDecoded(2, kPayload);
  apply({C::AddEventListener{2, EventKind::qrDetected}});
  view->tearDown();
  view->deliverDecoded(2, kPayload);
  EXPECT_TRUE(sink.events.empty());

  // A frame taken just before removal: its decode finishes after it and sends nothing.
  apply({C::CreateNativeCamera{3}, C::AppendChildren{1, {3}}, C::ApplyLayout{3, 0, 0, 320, 240},
         C::AddEventListener{3, EventKind::qrDetected}});
  // Holds its own reference to the pipeline, so decodeInFlight can still be read after camera 3
  // and its view are gone.
  const auto pipeline = camera(3)->pipeline().shared_from_this();
  const int w = 640, h = 480;
  // Pushed just before removal, so its decode may still be running when Remove is applied.
  lastSource->push(testing::bgraVideoFrame(qrPicture(w, h), w, h));
  apply({C::Remove{3}});
  EXPECT_EQ(log->calls.back(), "stop");
  ASSERT_TRUE(waitUntil([&] { return !pipeline->decodeInFlight(); }));
  // Flushes anything the finished decode posted, so a late event would be in the sink before the
  // check.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(sink.events.empty());
}

// Log: start:cam-default, then stop. Removing only the camera stops its capture.
TEST_F(NativeCameraElementTest, AfterRemovalNothingRestartsCapture) {
  showCameraInWindow();
  apply({C::Remove{2}});
  EXPECT_EQ(log->calls, (std::vector<std::string>{"start:cam-default", "stop"}));
  // A camera removed with its window is torn down by its destructor.
  showCameraInWindow();
  apply({C::Remove{1}});
  EXPECT_EQ(log->calls.back(), "stop");
  // Exactly two stops, one for each camera: the removal of the window stops the second camera
  // once, and stops nothing twice.
  EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "stop"), 2);
}

TEST_F(NativeCameraElementTest, ResumesOnlyInAShownWindowWithAccess) {
  showCameraInWindow();
  NativeCameraHostView* inWindow = camera();
  // Without its observers the app-state calls below would have nothing to act on.
  ASSERT_TRUE(inWindow->observersRegistered());
  inWindow->appResignActive();
  granted = false;
  // Access is refused, so becoming active logs nothing.
  inWindow->appBecomeActive();
  granted = true;
  inWindow->appBecomeActive();
  // A camera outside any window does not resume.
  apply({C::CreateNativeCamera{5}, C::ApplyLayout{5, 0, 0, 10, 10}});
  // The last "start:cam-default" in the expected log comes from camera 5's layout; becoming active
  // adds no "resume" for it.
  camera(5)->appBecomeActive();
  EXPECT_EQ(log->calls, (std::vector<std::string>{"start:cam-default", "pause", "resume",
                                                  "start:cam-default"}));
}

TEST(CameraDecodePipelineTest, SamplesAtMostOneFrameEveryFifthOfASecond) {
  std::atomic<double> clock{50.0};
  std::atomic<int> decodes{0};
  // No host view, a clock the test sets, a decoder that only counts calls and finds nothing, and a
  // delivery callback that does nothing.
  auto pipeline = std::make_shared<CameraDecodePipeline>(
      nullptr, [&] { return clock.load(); },
      [&](const QVideoFrame&) -> std::optional<std::string> {
        ++decodes;
        return std::nullopt;
      },
      [](NativeCameraHostView*, core::ElementId, std::string) {});
  // A 4 x 4 all-zero frame; its content does not matter, because the decoder ignores it.
  const QVideoFrame frame = testing::bgraVideoFrame(std::vector<std::uint8_t>(16, 0), 4, 4);

  // Unwired: nothing is taken and the last decode time stays.
  EXPECT_FALSE(pipeline->offer(frame));
  EXPECT_EQ(pipeline->lastDecodeAt(), 0.0);

  pipeline->setWiredId(7);
  std::vector<double> taken;
  // With exact arithmetic the frames taken would be at 50.0, 50.2, 50.4, 50.6 and 50.8. A sum such
  // as 50.0 + 4 * 0.05 can land just below the interval and push a take one frame later. That is
  // why the test asks for at least four takes and allows 1e-9 of slack.
  for (int i = 0; i < 20; ++i) {  // a frame every 50 ms for a second
    clock = 50.0 + i * 0.05;
    if (pipeline->offer(frame)) taken.push_back(clock);
    // Waiting here means each offer finds the pipeline idle, so only the interval decides whether
    // a frame is taken.
    ASSERT_TRUE(waitUntil([&] { return !pipeline->decodeInFlight(); }));
  }
  ASSERT_GE(taken.size(), 4u);
  for (std::size_t i = 1; i < taken.size(); ++i) {
    EXPECT_GE(taken[i] - taken[i - 1], 0.2 - 1e-9);
  }
  // Every frame that was taken is decoded exactly once.
  EXPECT_EQ(decodes.load(), static_cast<int>(taken.size()));
  pipeline->stop();
}

TEST(CameraDecodePipelineTest, KeepsOneFrameInFlightAndNeverQueues) {
  std::atomic<double> clock{10.0};
  std::latch release(1);
  std::atomic<int> decodes{0};
  auto pipeline = std::make_shared<CameraDecodePipeline>(
      nullptr, [&] { return clock.load(); },
      [&](const QVideoFrame&) -> std::optional<std::string> {
        ++decodes;
        // Blocks the decoder, so the first decode stays in flight until release.
        release.wait();
        return std::nullopt;
      },
      [](NativeCameraHostView*, core::ElementId, std::string) {});
  const QVideoFrame frame = testing::bgraVideoFrame(std::vector<std::uint8_t>(16, 0), 4, 4);
  pipeline->setWiredId(1);
  EXPECT_TRUE(pipeline->offer(frame));
  clock = 20.0;  // long past the interval, but a decode is still running
  // Refused because a decode is running, even though ten seconds have passed. The refused frame is
  // not recorded: lastDecodeAt stays 10.0.
  EXPECT_FALSE(pipeline->offer(frame));
  EXPECT_EQ(pipeline->lastDecodeAt(), 10.0);
  release.count_down();
  ASSERT_TRUE(waitUntil([&] { return !pipeline->decodeInFlight(); }));
  // Only one decode after release shows that the refused frame was not queued.
  EXPECT_EQ(decodes.load(), 1);
  pipeline->stop();
  // After stop every offer is refused.
  EXPECT_FALSE(pipeline->offer(frame));
}

TEST(ColorFromHexTest, OnlyHexDigitsCount) {
  struct Case {
    const char* text;
    QColor expected;
  };
  // Six or eight hex digits (RRGGBB, with AA optional and 0xFF by default), after at most one '#'.
  // Anything else, such as too few digits, a sign, "0x", a second '#' or an empty text, gives
  // opaque black.
  const Case cases[] = {
      {"#336699FF", QColor(0x33, 0x66, 0x99, 0xFF)},
      {"336699", QColor(0x33, 0x66, 0x99, 0xFF)},
      {"#33669980", QColor(0x33, 0x66, 0x99, 0x80)},
      {"#3366", QColor(0, 0, 0, 255)},
      {"#+3366999", QColor(0, 0, 0, 255)},
      {"#0x336699", QColor(0, 0, 0, 255)},
      {"##336699", QColor(0, 0, 0, 255)},
      {"", QColor(0, 0, 0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(colorFromHex(c.text), c.expected);
  }
}

}  // namespace
}  // namespace shell
