// "nativecamera": a live camera preview that reports every QR code it sees as `qrDetected`.
//
// The view paints a steel-blue background and, once capture runs, the latest frame scaled to
// fill it (aspect-fill). Capture starts at the first layout with a non-empty size for which a
// device resolves; the "device_id" attribute picks the device (empty: the default one) and
// switches a running capture without restarting it. While the application is inactive capture
// is paused; it resumes when the application becomes active again, but only while the view is
// in a shown window and camera access is granted. Frames are sampled and decoded as
// CameraDecodePipeline describes. Removal tears everything down for good: willRemove does it
// (also for a camera inside a removed element), and so does the destructor, for a camera
// deleted with the renderer state.
//
// Main thread only, except the pipeline.
#pragma once

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QVideoFrame>
#include <QWidget>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/boundary/render_command.h"
#include "shell/renderer/element.h"
#include "shell/renderer/elements/camera_decode_pipeline.h"
#include "shell/renderer/elements/camera_frame_source.h"

namespace shell {

class ShellEventSink;

// "#RRGGBB" or "#RRGGBBAA" (the "#" optional) as a colour; any other text, or one holding
// anything but hex digits, gives opaque black.
QColor colorFromHex(std::string_view text);

class NativeCameraHostView final : public QWidget {
  Q_OBJECT

 public:
  NativeCameraHostView(const CameraEnvironment& environment, ShellEventSink& sink,
                       QWidget* parent = nullptr);
  ~NativeCameraHostView() override;

  // The element hooks' work.
  void setDeviceId(const std::string& deviceId);
  void wire(core::ElementId id);
  void unwire();
  void layoutChanged();
  void tearDown();

  // Frames go to the decoder only while wired.
  std::optional<core::ElementId> elementId() const { return m_elementId; }
  const std::string& deviceId() const { return m_deviceId; }
  bool tornDown() const { return m_tornDown; }
  bool observersRegistered() const { return m_observersRegistered; }
  bool captureStarted() const { return m_captureStarted; }
  double lastDecodeAt() const { return m_pipeline->lastDecodeAt(); }
  bool decodeInFlight() const { return m_pipeline->decodeInFlight(); }
  CameraDecodePipeline& pipeline() { return *m_pipeline; }
  CameraFrameSource* source() { return m_source.get(); }

  // Application state handlers.
  void appResignActive();
  void appBecomeActive();

  // Main thread: a decoded text from the pipeline; sent as `qrDetected` only when the view is
  // live and still wired to `id`. The text is never logged: it carries the session.
  void deliverDecoded(core::ElementId id, const std::string& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void startCapture();
  void switchDevice();
  bool inShownWindow() const;
  // Frame thread: keeps the frame for the preview and asks for one repaint.
  void keepForPreview(const QVideoFrame& frame);

  const CameraEnvironment& m_environment;
  ShellEventSink& m_sink;
  std::unique_ptr<CameraFrameSource> m_source;
  std::shared_ptr<CameraDecodePipeline> m_pipeline;
  std::optional<core::ElementId> m_elementId;
  std::string m_deviceId;
  bool m_captureStarted = false;  // the "preview exists" state: capture was started
  bool m_tornDown = false;
  bool m_observersRegistered = false;
  QMetaObject::Connection m_stateObserver;

  // The preview's latest frame, shared with the frame thread. Guards both members.
  struct Preview {
    std::mutex mutex;
    QVideoFrame latest;
    bool repaintPending = false;
  };
  std::shared_ptr<Preview> m_preview = std::make_shared<Preview>();
};

class NativeCameraElement final : public Element {
 public:
  std::string_view tag() const override { return "nativecamera"; }
  QWidget* createView(ElementCtx& ctx) const override;
  // "device_id" only.
  void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                      ElementCtx& ctx) const override;
  // `qrDetected` only.
  void wireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                         ElementCtx& ctx) const override;
  void unwireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                           ElementCtx& ctx) const override;
  void applyFrame(QWidget* view, float x, float y, float width, float height,
                  ElementCtx& ctx) const override;
  void willRemove(QWidget* view, core::ElementId id, ElementCtx& ctx) const override;
};

}  // namespace shell
