/*
 * Answers camera permission from the table's default camera and an access check, which defaults to
 * ::access for reading and writing.
 */
#include "shell/camera_permission_callback_impl.h"

#include <unistd.h>

#include "shell/shell_log.h"

namespace shell {

CameraPermissionCallbackImpl::CameraPermissionCallbackImpl(std::shared_ptr<CameraDeviceTable> table,
                                                           AccessCheck canOpen)
    : m_table(std::move(table)), m_canOpen(std::move(canOpen)) {
  // With no check injected, access() with R_OK | W_OK tests this process's permissions on the
  // device node.
  if (!m_canOpen) {
    m_canOpen = [](const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; };
  }
}

core::CameraPermissionStatus CameraPermissionCallbackImpl::current_status() {
  const CameraDeviceList list = m_table->devices();
  if (!list.defaultId) return core::CameraPermissionStatus::noCamera;
  const std::string& id = *list.defaultId;
  // Only ids that look like absolute paths are checked; empty or other ids fall through to
  // granted.
  if (!id.empty() && id.front() == '/' && !m_canOpen(id)) {
    return core::CameraPermissionStatus::denied;
  }
  return core::CameraPermissionStatus::granted;
}

core::CameraPermissionStatus CameraPermissionCallbackImpl::request_access() {
  return current_status();
}

void CameraPermissionCallbackImpl::open_settings() {
  SHELL_LOG(
      "openSettings: the camera is not accessible to this user; a member of the video group "
      "can use it (there is no settings page to open)");
}

}  // namespace shell
