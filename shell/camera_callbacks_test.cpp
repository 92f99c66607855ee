/*
 * Tests the camera callbacks against the real Qt table on a machine without a camera, and against
 * FixedCameraDeviceTable lists built by hand. Each case is traced through the main-camera and
 * permission rules, with an injected access check standing in for access(). The connection test
 * drives set() by hand to see which changes reach the recording sink. A renderer fixture then
 * builds a camera element in a window and removes it, checking that nothing is captured or sent.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "shell/camera_device_table.h"
#include "shell/camera_enumeration_callback_impl.h"
#include "shell/camera_permission_callback_impl.h"
#include "shell/renderer/elements/native_camera_element.h"
#include "shell/testing/recording_event_sink.h"
#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using Status = core::CameraPermissionStatus;

TEST(CameraCallbacksTest, WithoutACameraNothingIsListedOrGranted) {
  // Real Qt Multimedia on a machine without a camera.
  testing::RecordingEventSink sink;
  auto table = std::make_shared<QtCameraDeviceTable>();
  CameraEnumerationCallbackImpl cameras(sink, table);
  CameraPermissionCallbackImpl permission(table);
  EXPECT_TRUE(cameras.list_cameras().empty());
  EXPECT_EQ(cameras.main_camera_id(), std::nullopt);
  EXPECT_EQ(permission.current_status(), Status::noCamera);
  EXPECT_EQ(permission.request_access(), Status::noCamera);
  cameras.manage_device_list_listener(true);
  cameras.manage_device_list_listener(false);
}

TEST(CameraCallbacksTest, TheMainCameraIsThePreferredThenABackOneThenTheFirst) {
  const CameraDevice front{"/dev/video0", "Front", false};
  const CameraDevice back{"/dev/video2", "Back", true};
  struct Case {
    const char* name;
    CameraDeviceList list;
    std::optional<std::string> expected;
  };
  // The cases trace mainCameraId: a defaultId wins even when it names the front camera. Without
  // one, the back-facing second device beats the first. A lone front camera is still chosen, and
  // an empty list gives nullopt.
  const Case cases[] = {
      {"preferred", {{front, back}, "/dev/video0"}, "/dev/video0"},
      {"back", {{front, back}, std::nullopt}, "/dev/video2"},
      {"first", {{front}, std::nullopt}, "/dev/video0"},
      {"none", {{}, std::nullopt}, std::nullopt},
  };
  testing::RecordingEventSink sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraEnumerationCallbackImpl cameras(sink, std::make_shared<FixedCameraDeviceTable>(c.list));
    EXPECT_EQ(cameras.main_camera_id(), c.expected);
  }
  // list_cameras keeps the table's order and copies only id and label, dropping backFacing and
  // defaultId.
  CameraEnumerationCallbackImpl cameras(
      sink, std::make_shared<FixedCameraDeviceTable>(CameraDeviceList{{front, back}, {}}));
  EXPECT_EQ(cameras.list_cameras(), (std::vector<core::CameraDeviceInfo>{{"/dev/video0", "Front"},
                                                                         {"/dev/video2", "Back"}}));
}

TEST(CameraCallbacksTest, AccessFollowsWhetherTheDeviceCanBeOpened) {
  struct Case {
    const char* name;
    std::optional<std::string> defaultId;
    bool canOpen;
    Status expected;
  };
  // Only ids starting with '/' go through the access check, so "usb-cam" is granted even though
  // canOpen is false. With no defaultId the check never matters and noCamera wins.
  const Case cases[] = {
      {"no camera", std::nullopt, true, Status::noCamera},
      {"closed device", "/dev/video0", false, Status::denied},
      {"open device", "/dev/video0", true, Status::granted},
      {"not a path", "usb-cam", false, Status::granted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraDeviceList list;
    // A case with a defaultId gets a one-device list whose default is that device; otherwise the
    // list stays empty with no default.
    if (c.defaultId) list = {{{*c.defaultId, "Camera", false}}, c.defaultId};
    std::string checked;
    CameraPermissionCallbackImpl permission(std::make_shared<FixedCameraDeviceTable>(list),
                                            [&](const std::string& path) {
                                              checked = path;
                                              return c.canOpen;
                                            });
    EXPECT_EQ(permission.current_status(), c.expected);
    EXPECT_EQ(permission.request_access(), c.expected);
  }
}

TEST(CameraCallbacksTest, ConnectionChangesAreReportedWhileWatched) {
  testing::RecordingEventSink sink;
  auto table = std::make_shared<FixedCameraDeviceTable>();
  CameraEnumerationCallbackImpl cameras(sink, table);
  // This change comes before any watch() call, so the table holds no callback yet and nothing is
  // recorded.
  table->set({{{"/dev/video0", "Cam", false}}, {}});  // not watched yet
  cameras.manage_device_list_listener(true);
  // The second enable is absorbed by m_watching, so watch() is registered once and the change
  // below yields a single event, not two.
  cameras.manage_device_list_listener(true);
  table->set({});
  // After disabling, set() still runs the callback, but it finds observing false, so the last
  // change adds nothing and exactly one event is expected.
  cameras.manage_device_list_listener(false);
  table->set({{{"/dev/video0", "Cam", false}}, {}});
  EXPECT_EQ(sink.events,
            (std::vector<core::ShellEvent>{core::ShellEvent::CameraDeviceListChanged{}}));
}

class RealCameraElementTest : public testing::RendererFixture {};

TEST_F(RealCameraElementTest, WithoutACameraTheElementStartsNothing) {
  using testing::C;
  apply({C::CreateDesktopNativeWindow{1}, C::CreateNativeCamera{2}, C::AppendChildren{1, {2}},
         C::AddEventListener{2, core::EventKind::qrDetected}, C::ApplyLayout{2, 0, 0, 320, 240}});
  auto* camera = view<NativeCameraHostView>(2);
  ASSERT_NE(camera, nullptr);
  // With no camera present the element must not start capture, and repainting and removing it
  // afterwards must still send no events.
  EXPECT_FALSE(camera->captureStarted());
  camera->repaint();
  apply({C::Remove{2}});
  drainMainThread();
  EXPECT_TRUE(sink.events.empty());
}

}  // namespace
}  // namespace shell
