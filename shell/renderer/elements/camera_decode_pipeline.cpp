#include "shell/renderer/elements/camera_decode_pipeline.h"

#include <thread>
#include <utility>

#include "shell/main_thread.h"
#include "shell/renderer/elements/camera_luma.h"
#include "shell/renderer/elements/native_camera_element.h"
#include "shell/shared_zarnit.h"

namespace shell {

CameraDecodePipeline::CameraDecodePipeline(QPointer<NativeCameraHostView> view,
                                           std::function<double()> mediaClock, Decoder decoder,
                                           Deliver deliver)
    : m_view(std::move(view)),
      m_mediaClock(std::move(mediaClock)),
      m_decoder(std::move(decoder)),
      m_deliver(std::move(deliver)) {}

CameraDecodePipeline::~CameraDecodePipeline() = default;

void CameraDecodePipeline::setWiredId(std::optional<core::ElementId> id) {
  std::lock_guard lock(m_mutex);
  m_wiredId = id;
}

bool CameraDecodePipeline::offer(const QVideoFrame& frame) {
  std::unique_lock lock(m_mutex);
  if (m_stopped || !m_wiredId || m_decodeInFlight) return false;
  const double now = m_mediaClock();
  if (now - m_lastDecodeAt < kMinimumInterval) return false;
  if (!frame.isValid()) return false;
  m_lastDecodeAt = now;
  m_decodeInFlight = true;
  m_pending = Job{frame, *m_wiredId};
  if (!m_workerStarted) {
    m_workerStarted = true;
    // Detached: teardown happens on the main thread, which must never wait for a decode.
    std::thread([self = shared_from_this()] { self->runWorker(); }).detach();
  }
  lock.unlock();
  m_wake.notify_one();
  return true;
}

void CameraDecodePipeline::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_wiredId.reset();
  }
  m_wake.notify_one();
}

double CameraDecodePipeline::lastDecodeAt() const {
  std::lock_guard lock(m_mutex);
  return m_lastDecodeAt;
}

bool CameraDecodePipeline::decodeInFlight() const {
  std::lock_guard lock(m_mutex);
  return m_decodeInFlight;
}

void CameraDecodePipeline::runWorker() {
  for (;;) {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_stopped || m_pending.has_value(); });
    if (m_stopped) {
      m_pending.reset();
      m_decodeInFlight = false;
      return;
    }
    Job job = std::move(*m_pending);
    m_pending.reset();
    lock.unlock();

    std::optional<std::string> text = m_decoder(job.frame);
    job.frame = QVideoFrame();  // the camera's buffer goes back before the next frame
    if (text && !text->empty()) {
      postToMainThread([view = m_view, deliver = m_deliver, id = job.id,
                        text = std::move(*text)]() mutable {
        deliver(view.data(), id, std::move(text));
      });
    }

    lock.lock();
    m_decodeInFlight = false;
  }
}

CameraDecodePipeline::Decoder qrDecoder() {
  return [zarnit = sharedZarnit()](const QVideoFrame& frame) -> std::optional<std::string> {
    if (!zarnit) return std::nullopt;
    const std::optional<zarnit::CameraFrame> luma = lumaFromVideoFrame(frame, kLumaDivisor);
    if (!luma) return std::nullopt;
    return zarnit->decodeQr(*luma);
  };
}

}  // namespace shell
