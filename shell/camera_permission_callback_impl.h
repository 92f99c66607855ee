// CameraPermissionCallbackImpl: whether this user may use the camera. Linux has no camera
// prompt, and Qt 6.4 no permission API, so the answer is read from the device itself: no
// default camera gives noCamera; a default camera whose id is a device path that this user
// cannot open for reading and writing gives denied (typically: not in the `video` group);
// anything else gives granted. `request_access` answers the same without blocking, and
// `open_settings` can only say what is wrong: there is no settings page to open.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/boundary/callbacks.h"
#include "shell/camera_device_table.h"

namespace shell {

class CameraPermissionCallbackImpl final : public core::CameraPermissionCallback {
 public:
  // Whether this user can open the device at `path` for reading and writing.
  using AccessCheck = std::function<bool(const std::string& path)>;

  explicit CameraPermissionCallbackImpl(std::shared_ptr<CameraDeviceTable> table,
                                        AccessCheck canOpen = {});

  core::CameraPermissionStatus current_status() override;
  core::CameraPermissionStatus request_access() override;
  void open_settings() override;

 private:
  std::shared_ptr<CameraDeviceTable> m_table;
  AccessCheck m_canOpen;
};

}  // namespace shell
