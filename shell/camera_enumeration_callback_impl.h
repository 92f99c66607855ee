// CameraEnumerationCallbackImpl: the camera list, the main camera and the connection watcher,
// over a CameraDeviceTable (QMediaDevices in production). Every video input is listed. While
// the watcher is enabled, each change of the list sends `cameraDeviceListChanged` from the
// main thread.
#pragma once

#include <atomic>
#include <memory>

#include "core/boundary/callbacks.h"
#include "shell/camera_device_table.h"

namespace shell {

class ShellEventSink;

// The camera to use by default: the system's preferred one, else the first back-facing, else
// the first, else none.
std::optional<std::string> mainCameraId(const CameraDeviceList& list);

class CameraEnumerationCallbackImpl final : public core::CameraEnumerationCallback {
 public:
  // `sink` outlives the object.
  CameraEnumerationCallbackImpl(ShellEventSink& sink, std::shared_ptr<CameraDeviceTable> table);

  std::vector<core::CameraDeviceInfo> list_cameras() override;
  std::optional<std::string> main_camera_id() override;
  void manage_device_list_listener(bool enable) override;

 private:
  struct Shared {
    explicit Shared(ShellEventSink& s) : sink(s) {}
    ShellEventSink& sink;
    // The connection observers: whether changes are reported.
    std::atomic<bool> observing{false};
  };

  std::shared_ptr<CameraDeviceTable> m_table;
  std::shared_ptr<Shared> m_shared;
  std::atomic<bool> m_watching{false};
};

}  // namespace shell
