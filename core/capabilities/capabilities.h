// The capability interfaces through which the application and the updater reach the shell,
// other than HTTP (http.h) and presentation (presentation.h). Components take them from the
// root context as shared handles; operations are declared in slot order and follow the rules
// of capability.h.
//
// Only the operations whose comment names an error ever yield a CapabilityError; the others
// always succeed. Capability objects hold no lock and may be used from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/boundary/records.h"
#include "core/capabilities/capability.h"

namespace core {

class AppCapability {
 public:
  virtual ~AppCapability() = default;
  // 0
  virtual CapabilityTask<void> quit() = 0;
};

class KvStoreCapability {
 public:
  virtual ~KvStoreCapability() = default;
  // 0: the stored bytes, or nullopt when the key is not stored; error "kv get failed" when the
  // store could not be read.
  virtual CapabilityTask<std::optional<Bytes>> get(std::string key) = 0;
  // 1: error "kv set failed" when the store could not be written (the old value stays).
  virtual CapabilityTask<void> set(std::string key, Bytes value) = 0;
  // 2 ("delete" is a C++ keyword): error "kv delete failed" when the store could not be written.
  virtual CapabilityTask<void> delete_(std::string key) = 0;
};

class ClipboardCapability {
 public:
  virtual ~ClipboardCapability() = default;
  // 0: error "clipboard write failed" when the clipboard did not take the text.
  virtual CapabilityTask<void> write_text(std::string text) = 0;
};

class DesktopCapability {
 public:
  virtual ~DesktopCapability() = default;
  // 0
  virtual CapabilityTask<ScreenInfo> list_all_screens() = 0;
  // 1
  virtual CapabilityTask<void> manage_screen_changes_listener(bool enable) = 0;
};

// File and process operations of the updater. They block the polling thread for as long as
// the shell's operation runs (a download, a child process, waiting for a process to exit).
// A failed operation gives its error: "download failed", "move failed", "copy failed",
// "remove failed", "spawn failed", "wait for process failed".
class UpdaterCapability {
 public:
  virtual ~UpdaterCapability() = default;
  // 0
  virtual CapabilityTask<void> download_file(std::string url, std::string dest_path) = 0;
  // 1
  virtual CapabilityTask<void> fs_move(std::string from, std::string to) = 0;
  // 2
  virtual CapabilityTask<void> fs_copy_dir(std::string from, std::string to) = 0;
  // 3
  virtual CapabilityTask<void> fs_remove(std::string path) = 0;
  // 4
  virtual CapabilityTask<void> spawn_detached(std::string path,
                                              std::vector<std::string> args) = 0;
  // 5: the child's exit status, or -1 when it failed to start or outlived the timeout.
  virtual CapabilityTask<std::int32_t> spawn_and_wait(std::string path,
                                                      std::vector<std::string> args,
                                                      std::uint32_t timeout_ms) = 0;
  // 6
  virtual CapabilityTask<void> wait_for_pid_exit(std::uint32_t pid) = 0;
  // 7: whether fs_copy_dir could replace the bundle at that path (the folder that holds it
  // can be written); asks, changes nothing.
  virtual CapabilityTask<bool> can_replace(std::string bundle_path) = 0;
};

class SignatureCapability {
 public:
  virtual ~SignatureCapability() = default;
  // 0: nothing when the signature is valid; otherwise an error naming why
  // (signature_error_message()).
  virtual CapabilityTask<void> verify(std::string artifact_path, std::string signature_b64) = 0;
};

class UnzipCapability {
 public:
  virtual ~UnzipCapability() = default;
  // 0: error "could not extract update artifact" unless the extraction succeeded.
  virtual CapabilityTask<void> unzip(std::string src_zip, std::string dest_dir) = 0;
};

class CameraPermissionCapability {
 public:
  virtual ~CameraPermissionCapability() = default;
  // 0
  virtual CapabilityTask<CameraPermissionStatus> current_status() = 0;
  // 1: completes once the user has answered the prompt.
  virtual CapabilityTask<CameraPermissionStatus> request_access() = 0;
  // 2
  virtual CapabilityTask<void> open_settings() = 0;
};

class CameraEnumerationCapability {
 public:
  virtual ~CameraEnumerationCapability() = default;
  // 0
  virtual CapabilityTask<std::vector<CameraDeviceInfo>> list_cameras() = 0;
  // 1
  virtual CapabilityTask<std::optional<std::string>> main_camera_id() = 0;
  // 2
  virtual CapabilityTask<void> manage_device_list_listener(bool enable) = 0;
};

}  // namespace core
