// The cameras the system offers, as the camera services read them: a copy of the device list
// that the main thread keeps up to date, readable from any thread.
//
// QtCameraDeviceTable stands on QMediaDevices. Qt Multimedia is started on first use, not at
// start-up (it costs start-up time): the first read, made on a camera service's own thread
// that holds no lock, asks the main thread to build the watcher and waits a bounded time for
// it. Tests use a table they fill themselves.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct CameraDevice {
  std::string id;     // the device's id (for a V4L2 camera, its device path)
  std::string label;  // its description
  bool backFacing = false;

  bool operator==(const CameraDevice&) const = default;
};

struct CameraDeviceList {
  std::vector<CameraDevice> devices;
  std::optional<std::string> defaultId;  // the system's default camera, if any

  bool operator==(const CameraDeviceList&) const = default;
};

class CameraDeviceTable {
 public:
  virtual ~CameraDeviceTable() = default;
  // Any thread: the list as last seen.
  virtual CameraDeviceList devices() = 0;
  // Any thread: starts watching, when that needs starting. `changed` is then called on the
  // main thread after each change of the list (the copy is already updated).
  virtual void watch(std::function<void()> changed) = 0;
};

// The test table: a list set by hand; set() notifies like a connection change.
class FixedCameraDeviceTable final : public CameraDeviceTable {
 public:
  explicit FixedCameraDeviceTable(CameraDeviceList list = {}) : m_list(std::move(list)) {}
  CameraDeviceList devices() override;
  void watch(std::function<void()> changed) override;
  // Main thread.
  void set(CameraDeviceList list);

 private:
  std::mutex m_mutex;  // guards both members
  CameraDeviceList m_list;
  std::function<void()> m_changed;
};

class QtCameraDeviceTable final : public CameraDeviceTable,
                                  public std::enable_shared_from_this<QtCameraDeviceTable> {
 public:
  QtCameraDeviceTable();
  ~QtCameraDeviceTable() override;
  CameraDeviceList devices() override;
  void watch(std::function<void()> changed) override;

 private:
  // Builds the watcher on the main thread once; waits for it at most a few seconds.
  void ensureStarted();
  void refresh();  // main thread

  std::mutex m_mutex;  // guards the three members below
  CameraDeviceList m_list;
  bool m_started = false;
  std::function<void()> m_changed;
  std::unique_ptr<QObject> m_watcher;  // main thread; made on first use
};

}  // namespace shell
