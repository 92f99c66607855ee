// AppDelegate: the shell's start-up. Once the event loop runs, it builds the renderer side of
// the shell, one object per callback interface that the core uses and the shared helper
// library object, and starts the core on a background thread.
//
// Main thread. Everything it makes lives for the process: the core keeps the callback
// objects, and the process ends with _exit rather than by tearing them down.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core_entry.h"

namespace shell {

class CameraDeviceTable;
class RendererState;
class TreeDispatcher;

// What the camera services see. The program's: Qt Multimedia's device list, and a device file
// this user may open for reading and writing; tests give a table and an access check of their
// own.
struct CameraServicesSetup {
  std::shared_ptr<CameraDeviceTable> devices;            // null: Qt Multimedia's
  std::function<bool(const std::string& path)> canOpen;  // empty: the device file's access
};

class AppDelegate final : public QObject {
 public:
  // `core` lives for the process. `coreArgs` are the command-line arguments without the
  // program's path, taken before Qt removed its own options.
  AppDelegate(CoreEntry& core, std::vector<std::string> coreArgs,
              CameraServicesSetup cameras = {});
  ~AppDelegate() override;

  // The start-up sequence; returns without waiting for the core.
  void applicationDidFinishLaunching();

  RendererState* rendererState() const { return m_rendererState.get(); }
  TreeDispatcher* dispatcher() const { return m_dispatcher.get(); }
  const CoreCallbacks& callbacks() const { return m_callbacks; }

 private:
  CoreEntry& m_core;
  std::vector<std::string> m_coreArgs;
  CameraServicesSetup m_cameras;
  std::unique_ptr<RendererState> m_rendererState;
  std::unique_ptr<TreeDispatcher> m_dispatcher;
  CoreCallbacks m_callbacks;
};

}  // namespace shell
