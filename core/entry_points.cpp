#include "core/entry_points.h"

#include <utility>

#include "core/application_root.h"
#include "core/capabilities/presentation.h"
#include "core/core_app.h"

namespace core {
namespace {

// CORE_APP: the process-wide core: the application lock around the application state, its
// debug-layout flag (DEBUG_LAYOUT) and its UI loop. Built on first use and never destroyed.
Core& CORE_APP() {
  static Core* const core = new Core(&application_root);
  return *core;
}

}  // namespace

void velmorant_start(std::shared_ptr<AppCallback> app_callback,
                     std::shared_ptr<RenderCallback> render_callback,
                     std::shared_ptr<HttpCallback> http_callback,
                     std::shared_ptr<KvStoreCallback> kv_store_callback,
                     std::shared_ptr<ClipboardCallback> clipboard_callback,
                     std::shared_ptr<PresentationCallback> presentation_callback,
                     std::shared_ptr<CameraPermissionCallback> camera_permission_callback,
                     std::shared_ptr<CameraEnumerationCallback> camera_enumeration_callback,
                     std::vector<std::string> args,
                     std::shared_ptr<DesktopCallback> desktop_callback,
                     std::shared_ptr<UpdaterCallback> updater_callback,
                     std::shared_ptr<SignatureCallback> signature_callback,
                     std::shared_ptr<UnzipCallback> unzip_callback) {
  CORE_APP().start(
      ShellCallbacks{
          .app = std::move(app_callback),
          .render = std::move(render_callback),
          .http = std::move(http_callback),
          .kv_store = std::move(kv_store_callback),
          .clipboard = std::move(clipboard_callback),
          .presentation = std::move(presentation_callback),
          .camera_permission = std::move(camera_permission_callback),
          .camera_enumeration = std::move(camera_enumeration_callback),
          .desktop = std::move(desktop_callback),
          .updater = std::move(updater_callback),
          .signature = std::move(signature_callback),
          .unzip = std::move(unzip_callback),
      },
      std::move(args));
}

void velmorant_send_event(ShellEvent event) { CORE_APP().send_event(std::move(event)); }

}  // namespace core
