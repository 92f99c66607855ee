// The core's entry points, called by the shell. Each is a thin wrapper over the one
// process-wide Core (core_app.h), whose root is the application's root component.
//
// - velmorant_start: called once, on a background thread, with one object per callback
//   interface (the core keeps them for the life of the process) and the command line without
//   the program path. The first batch reaches `render_callback` on the calling thread before
//   the call returns; it returns once the UI loop thread runs. A second call is logged and
//   ignored.
// - velmorant_send_event: called on the shell's main thread for every event, one at a time;
//   returns when the event is handled and its batch (if any) has been handed to
//   process_batch. Events before start-up has finished are dropped.
// - notify_dialog_resolved: any thread; completes the dialog `token` (defined with the
//   presentation dispatcher, declared here as part of the same surface).
//
// The process-wide state behind them is never destroyed: the UI loop and other detached
// threads outlive main, and the process ends with _exit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/boundary/callbacks.h"
#include "core/boundary/records.h"
#include "core/boundary/shell_event.h"

namespace core {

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
                     std::shared_ptr<UnzipCallback> unzip_callback);

void velmorant_send_event(ShellEvent event);

void notify_dialog_resolved(std::uint64_t token, DialogResult result);

}  // namespace core
