// Where a camera element's pictures come from: a CameraFrameSource captures from one device and
// delivers its frames; the CameraEnvironment, reached through the element context, makes the
// sources and holds the media clock and the access check that the element consults. Tests
// replace the environment's parts to drive the element without a camera.
#pragma once

#include <QCamera>
#include <QMediaCaptureSession>
#include <QObject>
#include <QVideoSink>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QVideoFrame;

namespace shell {

// A handle over one capture from one device. Every method is called on the main thread, in
// the order the element needs them; the production source applies them to Qt's camera there,
// so that order is the order in which the camera is configured, started and stopped.
class CameraFrameSource {
 public:
  // Receives every frame, on whatever thread delivers it. It must return quickly and may
  // keep the frame (a shared, reference-counted buffer).
  using FrameHandler = std::function<void(const QVideoFrame& frame)>;

  virtual ~CameraFrameSource() = default;

  // Set once, before start; frames arriving before it are dropped. After stop() the handler
  // is no longer called.
  virtual void setFrameHandler(FrameHandler handler) = 0;
  // Resolves the device (the one whose id is `deviceId`; an empty or unknown id means the
  // default device) and starts capture from it. False when no device resolves: nothing
  // changed and a later start may try again.
  virtual bool start(const std::string& deviceId) = 0;
  // After a start: capture continues from the device `deviceId` resolves to, in the same
  // running state; nothing changes when none resolves.
  virtual void switchDevice(const std::string& deviceId) = 0;
  // Stops capture for now / starts it again when it is not running.
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Final: capture ends, inputs and outputs are released, no frame reaches the handler after
  // this returns.
  virtual void stop() = 0;
};

struct CameraEnvironment {
  // Makes the source of one camera element; never returns null.
  std::function<std::unique_ptr<CameraFrameSource>()> makeSource;
  // Monotonic media time in seconds; called from frame-delivering threads.
  std::function<double()> mediaClock;
  // Whether the user may use the camera now (the permission service answers granted). Main
  // thread.
  std::function<bool()> accessGranted;
};

// Production: Qt Multimedia's camera, capture session and video sink, all on the main thread.
// The sink is wired to the handler from the start, so frames handed to it directly (a test
// without a camera) take the same road as the camera's.
class QtCameraFrameSource final : public QObject, public CameraFrameSource {
 public:
  QtCameraFrameSource();
  ~QtCameraFrameSource() override;

  void setFrameHandler(FrameHandler handler) override;
  bool start(const std::string& deviceId) override;
  void switchDevice(const std::string& deviceId) override;
  void pause() override;
  void resume() override;
  void stop() override;

  QVideoSink* videoSink() { return &m_sink; }

 private:
  void deliver(const QVideoFrame& frame);

  QMediaCaptureSession m_session;
  QVideoSink m_sink;
  std::unique_ptr<QCamera> m_camera;
  // Guards m_handler, which the sink's thread reads and the main thread sets and clears.
  std::mutex m_handlerMutex;
  FrameHandler m_handler;
};

// The environment of a shell without test overrides: Qt's camera, a steady clock, and access
// always granted (the shell's start-up replaces the check with the permission service's).
CameraEnvironment defaultCameraEnvironment();

}  // namespace shell
