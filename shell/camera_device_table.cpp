/*
 * Keeps a lock-guarded copy of the camera list that any thread can read. FixedCameraDeviceTable is
 * filled by set(). QtCameraDeviceTable builds a QMediaDevices watcher on the main thread at the
 * first devices() or watch(), then refreshes the copy there on each change and calls the stored
 * callback.
 */
#include "shell/camera_device_table.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <chrono>

#include "shell/main_thread.h"

namespace shell {

CameraDeviceList FixedCameraDeviceTable::devices() {
  std::lock_guard lock(m_mutex);
  return m_list;
}

void FixedCameraDeviceTable::watch(std::function<void()> changed) {
  std::lock_guard lock(m_mutex);
  m_changed = std::move(changed);
}

void FixedCameraDeviceTable::set(CameraDeviceList list) {
  std::function<void()> changed;
  {
    std::lock_guard lock(m_mutex);
    m_list = std::move(list);
    // The callback is copied out and called after the lock is released, so it may call devices()
    // without deadlocking on the non-recursive mutex.
    changed = m_changed;
  }
  if (changed) changed();
}

QtCameraDeviceTable::QtCameraDeviceTable() = default;

QtCameraDeviceTable::~QtCameraDeviceTable() = default;

CameraDeviceList QtCameraDeviceTable::devices() {
  ensureStarted();
  std::lock_guard lock(m_mutex);
  return m_list;
}

void QtCameraDeviceTable::watch(std::function<void()> changed) {
  {
    std::lock_guard lock(m_mutex);
    m_changed = std::move(changed);
  }
  ensureStarted();
}

void QtCameraDeviceTable::ensureStarted() {
  {
    std::lock_guard lock(m_mutex);
    // The lock is dropped before posting, because refresh() on the main thread needs it to store
    // the list.
    if (m_started) return;
  }
  // The weak pointer makes a start that runs after the table is gone do nothing. The m_watcher
  // check keeps a second queued start, from two threads that both saw m_started false, from
  // building another watcher.
  std::function<bool()> start = [weak = weak_from_this(), this] {
    const auto self = weak.lock();
    if (!self || m_watcher) return true;
    auto* devices = new QMediaDevices;
    m_watcher.reset(devices);
    QObject::connect(devices, &QMediaDevices::videoInputsChanged, devices, [this] {
      refresh();
      std::function<void()> changed;
      {
        std::lock_guard lock(m_mutex);
        changed = m_changed;
      }
      if (changed) changed();
    });
    refresh();
    std::lock_guard lock(m_mutex);
    m_started = true;
    return true;
  };
  // The result is ignored: if the wait ends first, m_started stays false and the next call posts
  // again.
  callOnMainThread<bool>(std::move(start), std::chrono::seconds(5));
}

void QtCameraDeviceTable::refresh() {
  // The list is built without the lock and only swapped in under it, so readers never wait on Qt
  // calls.
  CameraDeviceList list;
  for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
    list.devices.push_back({device.id().toStdString(), device.description().toStdString(),
                            device.position() == QCameraDevice::BackFace});
  }
  const QCameraDevice preferred = QMediaDevices::defaultVideoInput();
  if (!preferred.isNull()) list.defaultId = preferred.id().toStdString();
  std::lock_guard lock(m_mutex);
  m_list = std::move(list);
}

}  // namespace shell
