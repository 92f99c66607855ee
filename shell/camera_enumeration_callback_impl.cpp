/*
 * Turns a CameraDeviceTable's list into the core's camera records, and reports list changes to the
 * event sink while watching is on.
 */
#include "shell/camera_enumeration_callback_impl.h"

#include "shell/shell_event_sink.h"

namespace shell {

// Falls back in order: defaultId, then the first back-facing device, then the first device. For
// example, {front, back} with no default gives back's id.
std::optional<std::string> mainCameraId(const CameraDeviceList& list) {
  if (list.defaultId) return list.defaultId;
  for (const CameraDevice& device : list.devices) {
    if (device.backFacing) return device.id;
  }
  if (!list.devices.empty()) return list.devices.front().id;
  return std::nullopt;
}

CameraEnumerationCallbackImpl::CameraEnumerationCallbackImpl(
    ShellEventSink& sink, std::shared_ptr<CameraDeviceTable> table)
    : m_table(std::move(table)), m_shared(std::make_shared<Shared>(sink)) {}

std::vector<core::CameraDeviceInfo> CameraEnumerationCallbackImpl::list_cameras() {
  std::vector<core::CameraDeviceInfo> cameras;
  for (const CameraDevice& device : m_table->devices().devices) {
    cameras.push_back({device.id, device.label});
  }
  return cameras;
}

std::optional<std::string> CameraEnumerationCallbackImpl::main_camera_id() {
  return mainCameraId(m_table->devices());
}

void CameraEnumerationCallbackImpl::manage_device_list_listener(bool enable) {
  m_shared->observing.store(enable);
  // observing is updated on every call, but watch() is registered only on the first enable, and
  // later toggles just gate the callback. The callback holds Shared, so its sink reference stays
  // reachable even if this object goes before the table.
  if (enable && !m_watching.exchange(true)) {
    m_table->watch([shared = m_shared] {
      if (shared->observing.load())
        shared->sink.sendEvent(core::ShellEvent::CameraDeviceListChanged{});
    });
  }
}

}  // namespace shell
