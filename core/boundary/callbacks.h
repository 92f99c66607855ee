// The callback interfaces that the shell implements and the core calls: the core reaches
// every operating-system service through them. Operations are declared in slot order.
//
// The shell makes one object of each interface at start-up and keeps it for the life of the
// process; the core holds them as std::shared_ptr. Every implementation must accept calls
// from any thread (operations that touch the user interface move that work to the main thread
// themselves) and must not call back into the core synchronously. No operation throws:
// failures travel in the results (false, status 0, -1, the verdicts' failure cases).
//
// Unless marked asynchronous, an operation returns when its work is done.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/boundary/http_completion.h"
#include "core/boundary/records.h"
#include "core/boundary/render_command.h"

namespace core {

class AppCallback {
 public:
  virtual ~AppCallback() = default;
  // 0: the shell ends the application soon after returning.
  virtual void quit() = 0;
};

class RenderCallback {
 public:
  virtual ~RenderCallback() = default;
  // 0: queues the batch for the main thread and returns at once, also when called on the
  // main thread. `settled` is always true.
  virtual void process_batch(std::vector<RenderCommand> commands, bool settled) = 0;
};

class HttpCallback {
 public:
  virtual ~HttpCallback() = default;
  // 0, asynchronous: starts the exchange and returns; `done` receives the response once the
  // exchange ends, from any thread (status 0, no headers, empty body: no response arrived).
  virtual void http_request(std::string method, std::string url, std::vector<HttpHeader> headers,
                            Bytes body, HttpCompletion done) = 0;
};

class KvStoreCallback {
 public:
  virtual ~KvStoreCallback() = default;
  // Each answers false when the store could not be read or written; nothing changed then.
  // 0: true with `value` set to the stored bytes, or true with `value` empty (nullopt) when the
  // key is not stored.
  virtual bool kv_get(const std::string& key, std::optional<Bytes>& value) = 0;
  // 1: true once the value is stored (durably).
  virtual bool kv_set(const std::string& key, const Bytes& value) = 0;
  // 2: true once the key is not stored, also when it never was.
  virtual bool kv_delete(const std::string& key) = 0;
};

class ClipboardCallback {
 public:
  virtual ~ClipboardCallback() = default;
  // 0: true when the clipboard took the text.
  virtual bool clipboard_write_text(const std::string& text) = 0;
};

class PresentationCallback {
 public:
  virtual ~PresentationCallback() = default;
  // 0: shows the dialog later; its answer comes back through `notify_dialog_resolved` with
  // the same token.
  virtual void present_dialog(std::uint64_t token, PresentationGroup group,
                              const std::string& title, const std::string& message,
                              const std::vector<DialogButton>& buttons) = 0;
  // 1: closes the dialog with that token if it is open.
  virtual void dismiss_dialog(std::uint64_t token) = 0;
  // 2
  virtual void set_menus(PresentationGroup group, const std::vector<AppMenuGroup>& menus) = 0;
};

class CameraPermissionCallback {
 public:
  virtual ~CameraPermissionCallback() = default;
  // 0
  virtual CameraPermissionStatus current_status() = 0;
  // 1: blocks until the user has answered.
  virtual CameraPermissionStatus request_access() = 0;
  // 2
  virtual void open_settings() = 0;
};

class CameraEnumerationCallback {
 public:
  virtual ~CameraEnumerationCallback() = default;
  // 0
  virtual std::vector<CameraDeviceInfo> list_cameras() = 0;
  // 1: the id of the camera to use by default, if any.
  virtual std::optional<std::string> main_camera_id() = 0;
  // 2: while enabled, connection changes are reported as ShellEvent cameraDeviceListChanged.
  virtual void manage_device_list_listener(bool enable) = 0;
};

class DesktopCallback {
 public:
  virtual ~DesktopCallback() = default;
  // 0
  virtual ScreenInfo list_all_screens() = 0;
  // 1: while enabled, configuration changes are reported as ShellEvent screensChanged.
  virtual void manage_screen_changes_listener(bool enable) = 0;
};

// File and process operations for the updater. Each answers true when done and false when it
// failed; the shell prints its own failure line where the operation has one.
class UpdaterCallback {
 public:
  virtual ~UpdaterCallback() = default;
  // 0: blocks until the download has ended; true when the file is in place.
  virtual bool download_file(const std::string& url, const std::string& dest_path) = 0;
  // 1
  virtual bool fs_move(const std::string& from, const std::string& to) = 0;
  // 2
  virtual bool fs_copy_dir(const std::string& from, const std::string& to) = 0;
  // 3: true when nothing is left at the path (also when nothing was there).
  virtual bool fs_remove(const std::string& path) = 0;
  // 4: true once the process has started.
  virtual bool spawn_detached(const std::string& path, const std::vector<std::string>& args) = 0;
  // 5: the child's exit status, or -1 when it fails to start or is still running at the
  // deadline (it is then terminated).
  virtual std::int32_t spawn_and_wait(const std::string& path,
                                      const std::vector<std::string>& args,
                                      std::uint32_t timeout_ms) = 0;
  // 6: returns true once that process no longer exists; false when it cannot be waited for.
  virtual bool wait_for_pid_exit(std::uint32_t pid) = 0;
  // 7: whether this process may replace the bundle at `bundle_path` as fs_copy_dir does: make
  // a sibling in the folder that holds it and swap the two there. Asks; changes nothing.
  virtual bool can_replace(const std::string& bundle_path) = 0;
};

class SignatureCallback {
 public:
  virtual ~SignatureCallback() = default;
  // 0
  virtual SignatureVerdict verify(const std::string& artifact_path,
                                  const std::string& signature_b64) = 0;
};

class UnzipCallback {
 public:
  virtual ~UnzipCallback() = default;
  // 0
  virtual UnzipVerdict unzip(const std::string& src_zip, const std::string& dest_dir) = 0;
};

// The shell's handles, one of each interface above that the core uses. velmorant_start takes
// them one by one; inside the core they travel together, in this struct.
struct ShellCallbacks {
  std::shared_ptr<AppCallback> app;
  std::shared_ptr<RenderCallback> render;
  std::shared_ptr<HttpCallback> http;
  std::shared_ptr<KvStoreCallback> kv_store;
  std::shared_ptr<ClipboardCallback> clipboard;
  std::shared_ptr<PresentationCallback> presentation;
  std::shared_ptr<CameraPermissionCallback> camera_permission;
  std::shared_ptr<CameraEnumerationCallback> camera_enumeration;
  std::shared_ptr<DesktopCallback> desktop;
  std::shared_ptr<UpdaterCallback> updater;
  std::shared_ptr<SignatureCallback> signature;
  std::shared_ptr<UnzipCallback> unzip;

  // The velmorant_start parameter name of the first null handle, in the order above; nullptr
  // when every handle is present.
  const char* first_missing() const {
    if (app == nullptr) return "app_callback";
    if (render == nullptr) return "render_callback";
    if (http == nullptr) return "http_callback";
    if (kv_store == nullptr) return "kv_store_callback";
    if (clipboard == nullptr) return "clipboard_callback";
    if (presentation == nullptr) return "presentation_callback";
    if (camera_permission == nullptr) return "camera_permission_callback";
    if (camera_enumeration == nullptr) return "camera_enumeration_callback";
    if (desktop == nullptr) return "desktop_callback";
    if (updater == nullptr) return "updater_callback";
    if (signature == nullptr) return "signature_callback";
    if (unzip == nullptr) return "unzip_callback";
    return nullptr;
  }
};

// Declared and implemented by the shell but never handed to the core.
class ThemeCapability {
 public:
  virtual ~ThemeCapability() = default;
  // 0: never called.
  virtual void set_theme(Theme theme) = 0;
};

}  // namespace core
