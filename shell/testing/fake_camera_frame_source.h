// FakeCameraFrameSource: a camera without hardware for tests. It resolves device ids against
// a small table, records every call in order ("start:cam-a", "switch:cam-b", "pause",
// "resume", "stop"), and hands frames to the element when a test pushes them.
#pragma once

#include <QVideoFrame>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/renderer/elements/camera_frame_source.h"

namespace shell::testing {

struct FakeCameraLog {
  std::vector<std::string> devices = {"cam-default", "cam-b"};  // the first is the default
  std::vector<std::string> calls;
};

class FakeCameraFrameSource final : public CameraFrameSource {
 public:
  explicit FakeCameraFrameSource(std::shared_ptr<FakeCameraLog> log) : m_log(std::move(log)) {}

  void setFrameHandler(FrameHandler handler) override { m_handler = std::move(handler); }
  bool start(const std::string& deviceId) override {
    const auto device = resolve(deviceId);
    if (!device) return false;
    m_log->calls.push_back("start:" + *device);
    m_started = true;
    return true;
  }
  void switchDevice(const std::string& deviceId) override {
    if (const auto device = resolve(deviceId)) m_log->calls.push_back("switch:" + *device);
  }
  void pause() override { m_log->calls.push_back("pause"); }
  void resume() override { m_log->calls.push_back("resume"); }
  void stop() override {
    m_log->calls.push_back("stop");
    m_handler = nullptr;
  }

  // Delivers a frame as the camera would (on the calling thread).
  void push(const QVideoFrame& frame) {
    if (m_handler) m_handler(frame);
  }

 private:
  std::optional<std::string> resolve(const std::string& id) const {
    for (const std::string& device : m_log->devices) {
      if (device == id) return device;
    }
    if (m_log->devices.empty()) return std::nullopt;
    return m_log->devices.front();
  }

  std::shared_ptr<FakeCameraLog> m_log;
  FrameHandler m_handler;
  bool m_started = false;
};

}  // namespace shell::testing
