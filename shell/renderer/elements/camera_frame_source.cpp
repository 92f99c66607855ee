/*
 * Runs Qt's camera for one element: a capture session feeds a video sink, and the sink's frame
 * signal is passed, under a mutex, to whatever handler is set at that moment. start creates the
 * camera from a resolved device; switchDevice, pause and resume act only once a camera exists.
 * stop clears the handler before tearing the camera down. The default environment pairs this
 * source with a steady clock and an access check that always answers yes.
 */
#include "shell/renderer/elements/camera_frame_source.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QVideoFrame>
#include <chrono>

namespace shell {
namespace {

// The device `deviceId` names, else the default video input; a null device when there is
// neither.
QCameraDevice resolveDevice(const std::string& deviceId) {
  // An empty id skips the search, and an id no input matches falls through to the same default.
  if (!deviceId.empty()) {
    const QByteArray wanted = QByteArray::fromStdString(deviceId);
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
      if (device.id() == wanted) return device;
    }
  }
  return QMediaDevices::defaultVideoInput();
}

}  // namespace

QtCameraFrameSource::QtCameraFrameSource() {
  m_session.setVideoSink(&m_sink);
  // Direct: the handler runs on the thread that delivers the frame and only samples it.
  QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, this,
                   [this](const QVideoFrame& frame) { deliver(frame); }, Qt::DirectConnection);
}

// Calling stop here clears the handler and releases the camera before the session and sink members
// are destroyed.
QtCameraFrameSource::~QtCameraFrameSource() { stop(); }

void QtCameraFrameSource::deliver(const QVideoFrame& frame) {
  // The lock is held during the call, so stop() clearing the handler waits for any frame still
  // being handled; this is why the handler must return quickly.
  std::lock_guard lock(m_handlerMutex);
  if (m_handler) m_handler(frame);
}

void QtCameraFrameSource::setFrameHandler(FrameHandler handler) {
  std::lock_guard lock(m_handlerMutex);
  m_handler = std::move(handler);
}

bool QtCameraFrameSource::start(const std::string& deviceId) {
  const QCameraDevice device = resolveDevice(deviceId);
  // Returning before the camera is made leaves any earlier camera and the session untouched.
  if (device.isNull()) return false;
  // The camera's default format stands for the "high" capture preset.
  m_camera = std::make_unique<QCamera>(device);
  // The camera is joined to the session before it starts, so its frames go to the sink from the
  // first one.
  m_session.setCamera(m_camera.get());
  m_camera->start();
  return true;
}

void QtCameraFrameSource::switchDevice(const std::string& deviceId) {
  // Before a successful start there is no camera, so a switch does nothing.
  if (!m_camera) return;
  const QCameraDevice device = resolveDevice(deviceId);
  if (device.isNull()) return;
  m_camera->setCameraDevice(device);
}

void QtCameraFrameSource::pause() {
  if (m_camera) m_camera->stop();
}

void QtCameraFrameSource::resume() {
  // The isActive check makes resume a no-op while capture is already running.
  if (m_camera && !m_camera->isActive()) m_camera->start();
}

void QtCameraFrameSource::stop() {
  {
    // The handler is cleared first so that no frame reaches it after stop returns, even one
    // delivered while the camera is still stopping.
    std::lock_guard lock(m_handlerMutex);
    m_handler = nullptr;
  }
  if (m_camera) {
    m_camera->stop();
    // The session lets go of the camera before it is destroyed, so the session is never left
    // pointing at a freed camera.
    m_session.setCamera(nullptr);
    m_camera.reset();
  }
}

CameraEnvironment defaultCameraEnvironment() {
  CameraEnvironment env;
  env.makeSource = [] { return std::make_unique<QtCameraFrameSource>(); };
  env.mediaClock = [] {
    using namespace std::chrono;
    // The steady clock's origin is unspecified, so only differences between readings carry
    // meaning.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
  env.accessGranted = [] { return true; };
  return env;
}

}  // namespace shell
