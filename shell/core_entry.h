// The core's entry points as the shell sees them: starting the core, sending it events and
// answering its dialogs. An interface, so that the shell's start-up and its tests can run
// against a stand-in core; production wraps the core's exported functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/boundary/callbacks.h"
#include "core/boundary/records.h"
#include "shell/shell_event_sink.h"

namespace shell {

// One shell object per callback interface that the core uses. The core keeps these handles
// for the life of the process; the shell never frees the objects either.
struct CoreCallbacks {
  std::shared_ptr<core::AppCallback> app;
  std::shared_ptr<core::RenderCallback> render;
  std::shared_ptr<core::HttpCallback> http;
  std::shared_ptr<core::KvStoreCallback> kvStore;
  std::shared_ptr<core::ClipboardCallback> clipboard;
  std::shared_ptr<core::PresentationCallback> presentation;
  std::shared_ptr<core::CameraPermissionCallback> cameraPermission;
  std::shared_ptr<core::CameraEnumerationCallback> cameraEnumeration;
  std::shared_ptr<core::DesktopCallback> desktop;
  std::shared_ptr<core::UpdaterCallback> updater;
  std::shared_ptr<core::SignatureCallback> signature;
  std::shared_ptr<core::UnzipCallback> unzip;
};

class CoreEntry : public ShellEventSink {
 public:
  // Starts the core: `velmorant_start` with, in its order, app, render, http, key-value,
  // clipboard, presentation, camera permission, camera enumeration, `args`, desktop, updater,
  // signature and unzip. Called once, on a background thread; the first batch reaches the
  // render callback on that thread before the call returns.
  virtual void start(CoreCallbacks callbacks, std::vector<std::string> args) = 0;

  // Answers the dialog `token` (`notify_dialog_resolved`). Any thread.
  virtual void notifyDialogResolved(std::uint64_t token, core::DialogResult result) = 0;
};

}  // namespace shell
