#include "shell/stand_in_services.h"

#include "shell/core_entry.h"
#include "shell/main_thread.h"

namespace shell {

void StandInHttpCallback::http_request(std::string, std::string, std::vector<core::HttpHeader>,
                                       core::Bytes, core::HttpCompletion done) {
  done(core::HttpCallbackResponse{});
}

std::optional<core::Bytes> StandInKvStoreCallback::kv_get(const std::string&) {
  return std::nullopt;
}
void StandInKvStoreCallback::kv_set(const std::string&, const core::Bytes&) {}
void StandInKvStoreCallback::kv_delete(const std::string&) {}

bool StandInClipboardCallback::clipboard_write_text(const std::string&) { return false; }

void StandInPresentationCallback::present_dialog(std::uint64_t token, core::PresentationGroup,
                                                 const std::string&, const std::string&,
                                                 const std::vector<core::DialogButton>&) {
  CoreEntry* core = &m_core;
  postToMainThread([core, token] { core->notifyDialogResolved(token, core::DialogResult{}); });
}
void StandInPresentationCallback::dismiss_dialog(std::uint64_t) {}
void StandInPresentationCallback::set_menus(core::PresentationGroup,
                                            const std::vector<core::AppMenuGroup>&) {}

core::CameraPermissionStatus StandInCameraPermissionCallback::current_status() {
  return core::CameraPermissionStatus::noCamera;
}
core::CameraPermissionStatus StandInCameraPermissionCallback::request_access() {
  return core::CameraPermissionStatus::noCamera;
}
void StandInCameraPermissionCallback::open_settings() {}

std::vector<core::CameraDeviceInfo> StandInCameraEnumerationCallback::list_cameras() { return {}; }
std::optional<std::string> StandInCameraEnumerationCallback::main_camera_id() {
  return std::nullopt;
}
void StandInCameraEnumerationCallback::manage_device_list_listener(bool) {}

core::ScreenInfo StandInDesktopCallback::list_all_screens() { return {}; }
void StandInDesktopCallback::manage_screen_changes_listener(bool) {}

void StandInUpdaterCallback::download_file(const std::string&, const std::string&) {}
void StandInUpdaterCallback::fs_move(const std::string&, const std::string&) {}
void StandInUpdaterCallback::fs_copy_dir(const std::string&, const std::string&) {}
void StandInUpdaterCallback::fs_remove(const std::string&) {}
void StandInUpdaterCallback::spawn_detached(const std::string&, const std::vector<std::string>&) {}
std::int32_t StandInUpdaterCallback::spawn_and_wait(const std::string&,
                                                    const std::vector<std::string>&,
                                                    std::uint32_t) {
  return -1;
}
void StandInUpdaterCallback::wait_for_pid_exit(std::uint32_t) {}

core::SignatureVerdict StandInSignatureCallback::verify(const std::string&, const std::string&) {
  return core::SignatureVerdict::ioError;
}

core::UnzipVerdict StandInUnzipCallback::unzip(const std::string&, const std::string&) {
  return core::UnzipVerdict::ioError;
}

}  // namespace shell
