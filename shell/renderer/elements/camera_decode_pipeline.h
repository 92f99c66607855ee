// CameraDecodePipeline: what happens to a camera element's frames between the source and the
// `qrDetected` event. Shared (std::shared_ptr) by the element's view, the source's frame
// handler and the decode worker, so that none of them outlives what it uses.
//
// Sampling, on the frame's thread: a frame is taken only while a listener is wired, no frame
// is being decoded, and at least 0.2 s of media time has passed since the last frame taken;
// anything else is dropped, never queued. A taken frame goes to the pipeline's one worker
// thread, which converts it to grey, decodes it, and posts a non-empty text to the main
// thread together with the element id read when the frame was taken. There the result is
// delivered only when the view still exists, is not torn down, and is still wired to that id.
//
// stop() ends it: no frame is taken afterwards and the worker leaves after its current frame.
// The worker is detached and never joined; it holds the pipeline until it leaves.
#pragma once

#include <QPointer>
#include <QVideoFrame>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/boundary/render_command.h"

namespace shell {

class NativeCameraHostView;

class CameraDecodePipeline : public std::enable_shared_from_this<CameraDecodePipeline> {
 public:
  // Decodes one frame; none when it holds no readable code. Runs on the worker.
  using Decoder = std::function<std::optional<std::string>(const QVideoFrame& frame)>;
  // Main thread: hands a decoded text on (the view checks and sends the event).
  using Deliver = std::function<void(NativeCameraHostView* view, core::ElementId id,
                                     std::string text)>;

  static constexpr double kMinimumInterval = 0.2;  // seconds of media time between frames taken

  // `view` is only dereferenced on the main thread.
  CameraDecodePipeline(QPointer<NativeCameraHostView> view, std::function<double()> mediaClock,
                       Decoder decoder, Deliver deliver);
  ~CameraDecodePipeline();

  // Main thread: the element id of the wired `qrDetected` listener, or none.
  void setWiredId(std::optional<core::ElementId> id);
  // Any thread: samples the frame; true when it was taken for decoding.
  bool offer(const QVideoFrame& frame);
  // Any thread; idempotent.
  void stop();

  // For tests and the view's introspection.
  double lastDecodeAt() const;
  bool decodeInFlight() const;

 private:
  void runWorker();

  const QPointer<NativeCameraHostView> m_view;
  const std::function<double()> m_mediaClock;
  const Decoder m_decoder;
  const Deliver m_deliver;

  // Guards everything below. Invariant: m_pending holds a frame only while m_decodeInFlight,
  // and m_decodeInFlight is cleared by the worker once that frame's result is posted.
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<core::ElementId> m_wiredId;
  double m_lastDecodeAt = 0;
  bool m_decodeInFlight = false;
  bool m_stopped = false;
  bool m_workerStarted = false;
  struct Job {
    QVideoFrame frame;
    core::ElementId id = 0;
  };
  std::optional<Job> m_pending;
};

// The production decoder: grey conversion with the element's divisor and the shared helper
// library object's QR decoder; none when there is no helper object.
CameraDecodePipeline::Decoder qrDecoder();

}  // namespace shell
