/*
 * Hosts a live camera preview that feeds frames to a QR decode pipeline. The constructor builds
 * the pipeline and a frame source, and the source's frame handler runs on the frame thread: it
 * offers each frame to the pipeline, keeps the latest one in the shared Preview, and posts at most
 * one pending repaint to the main thread. applyFrame calls layoutChanged, which starts capture
 * once the size is non-empty and a device resolves; "device_id" switches a running capture.
 * Decoded texts reach deliverDecoded, which sends them only while the view is still wired to that
 * id. tearDown runs once, from willRemove or the destructor.
 */
#include "shell/renderer/elements/native_camera_element.h"

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cctype>

#include "shell/main_thread.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/widget_tree.h"
#include "shell/shell_event_sink.h"

namespace shell {

QColor colorFromHex(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  std::string digits(text);
  // Six digits get an opaque alpha: "#102030" becomes "102030FF".
  if (digits.size() == 6) digits += "FF";
  const bool hex = digits.size() == 8 && std::all_of(digits.begin(), digits.end(), [](char c) {
                     // The cast keeps std::isxdigit defined for chars with the high bit set.
                     return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                   });
  if (!hex) return QColor(0, 0, 0, 255);
  // Eight hex digits fit in 32 bits, so stoul cannot overflow; the channels are RRGGBBAA from high
  // to low byte.
  const auto v = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
  return QColor(static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
}

namespace {

constexpr std::string_view kBackground = "#336699FF";

}  // namespace

NativeCameraHostView::NativeCameraHostView(const CameraEnvironment& environment,
                                           ShellEventSink& sink, QWidget* parent)
    : QWidget(parent), m_environment(environment), m_sink(sink) {
  // paintEvent fills the whole rect every time, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_pipeline = std::make_shared<CameraDecodePipeline>(
      QPointer<NativeCameraHostView>(this), m_environment.mediaClock, qrDecoder(),
      [](NativeCameraHostView* view, core::ElementId id, std::string text) {
        // The pipeline holds a QPointer, so a result that arrives after the view is gone finds
        // null and is dropped.
        if (view != nullptr) view->deliverDecoded(id, text);
      });
  m_source = m_environment.makeSource();
  // The handler holds what it uses, not the view: frames may still arrive while it goes.
  m_source->setFrameHandler(
      [pipeline = m_pipeline, preview = m_preview,
       view = QPointer<NativeCameraHostView>(this)](const QVideoFrame& frame) {
        // Every frame goes to the pipeline; what it does while unwired is up to the pipeline.
        pipeline->offer(frame);
        std::lock_guard lock(preview->mutex);
        preview->latest = frame;
        // Coalesces repaints: frames that arrive before the posted update runs only replace
        // `latest`.
        if (preview->repaintPending) return;
        preview->repaintPending = true;
        postToMainThread([view, preview] {
          {
            std::lock_guard lock(preview->mutex);
            // The flag is cleared before update() so that a frame arriving after this point posts
            // a repaint of its own.
            preview->repaintPending = false;
          }
          if (view) view->update();
        });
      });
}

NativeCameraHostView::~NativeCameraHostView() { tearDown(); }

void NativeCameraHostView::setDeviceId(const std::string& deviceId) {
  // Skips switching when the id is unchanged.
  if (deviceId == m_deviceId) return;
  m_deviceId = deviceId;
  switchDevice();
}

void NativeCameraHostView::wire(core::ElementId id) {
  if (m_tornDown) return;
  m_elementId = id;
  m_pipeline->setWiredId(id);
}

void NativeCameraHostView::unwire() {
  m_elementId.reset();
  m_pipeline->setWiredId(std::nullopt);
}

void NativeCameraHostView::layoutChanged() {
  // A failed start leaves m_captureStarted false, so a later layout retries.
  if (m_tornDown || m_captureStarted) return;  // a running preview follows the size by itself
  if (width() > 0 && height() > 0) startCapture();
}

void NativeCameraHostView::startCapture() {
  if (!m_source->start(m_deviceId)) return;  // no device: the next layout tries again
  m_captureStarted = true;
  // The state observer is connected once; `this` as the context also disconnects it when the view
  // is destroyed.
  if (!m_observersRegistered) {
    m_observersRegistered = true;
    m_stateObserver = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                       [this](Qt::ApplicationState state) {
                                         if (state == Qt::ApplicationActive) {
                                           appBecomeActive();
                                         } else {
                                           appResignActive();
                                         }
                                       });
  }
}

void NativeCameraHostView::switchDevice() {
  // Before capture starts, the id is only stored; startCapture passes m_deviceId.
  if (!m_captureStarted || m_tornDown) return;  // a later start takes the new id
  m_source->switchDevice(m_deviceId);
}

bool NativeCameraHostView::inShownWindow() const {
  // Resumes only inside a visible WindowContentView top level while this widget is itself visible.
  const auto* window = qobject_cast<const WindowContentView*>(this->window());
  return window != nullptr && window->isVisible() && isVisible();
}

void NativeCameraHostView::appResignActive() {
  if (m_tornDown) return;
  m_source->pause();
}

void NativeCameraHostView::appBecomeActive() {
  if (m_tornDown || !m_captureStarted || !inShownWindow()) return;
  // An empty accessGranted skips the access check.
  if (m_environment.accessGranted && !m_environment.accessGranted()) return;
  m_source->resume();
}

void NativeCameraHostView::tearDown() {
  // Idempotent: the destructor calls this again after willRemove.
  if (m_tornDown) return;
  m_tornDown = true;
  if (m_observersRegistered) {
    QObject::disconnect(m_stateObserver);
    m_observersRegistered = false;
  }
  m_elementId.reset();
  m_pipeline->stop();
  m_source->stop();
  m_captureStarted = false;
  std::lock_guard lock(m_preview->mutex);
  // Drops the held frame; paintEvent also stops drawing frames once torn down.
  m_preview->latest = QVideoFrame();
}

void NativeCameraHostView::deliverDecoded(core::ElementId id, const std::string& text) {
  // Drops stale results, e.g. a decode started while wired to 1 that finishes after rewiring to 7
  // or after unwiring.
  if (m_tornDown || m_elementId != id) return;
  m_sink.sendEvent(core::ShellEvent::QrDetected{id, text});
}

void NativeCameraHostView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colorFromHex(kBackground));
  QVideoFrame frame;
  {
    std::lock_guard lock(m_preview->mutex);
    // Only the copy is taken under the lock; the slower toImage runs outside it, so the frame
    // thread is not held up.
    frame = m_preview->latest;
  }
  if (!frame.isValid() || m_tornDown) return;
  const QImage image = frame.toImage();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
  // Aspect-fill: scale to cover the view, centred, cropping what overflows.
  const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
  const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                      scaled.width(), scaled.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
}

QWidget* NativeCameraElement::createView(ElementCtx& ctx) const {
  return new NativeCameraHostView(ctx.cameraEnvironment(), ctx.eventSink());
}

void NativeCameraElement::applyAttribute(QWidget* view, std::string_view name,
                                         const std::string& value, ElementCtx&) const {
  auto* camera = qobject_cast<NativeCameraHostView*>(view);
  if (camera == nullptr || name != "device_id") return;
  camera->setDeviceId(value);
}

void NativeCameraElement::wireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                                            ElementCtx&) const {
  auto* camera = qobject_cast<NativeCameraHostView*>(view);
  if (camera == nullptr || kind != core::EventKind::qrDetected) return;
  camera->wire(id);
}

void NativeCameraElement::unwireEventListener(QWidget* view, core::ElementId, core::EventKind kind,
                                              ElementCtx&) const {
  auto* camera = qobject_cast<NativeCameraHostView*>(view);
  if (camera == nullptr || kind != core::EventKind::qrDetected) return;
  camera->unwire();
}

void NativeCameraElement::applyFrame(QWidget* view, float x, float y, float width, float height,
                                     ElementCtx&) const {
  view->setGeometry(frameRect(x, y, width, height));
  // The geometry is set first, so layoutChanged sees the new width and height.
  if (auto* camera = qobject_cast<NativeCameraHostView*>(view)) camera->layoutChanged();
}

void NativeCameraElement::willRemove(QWidget* view, core::ElementId, ElementCtx&) const {
  // Tears the camera down for good; wire is ignored afterwards.
  if (auto* camera = qobject_cast<NativeCameraHostView*>(view)) camera->tearDown();
}

}  // namespace shell
