// DesktopCallbackImpl: the screens' geometry and the screen-change watcher, on QScreen.
//
// The main thread keeps a copy of the screen list under a small lock, read from any thread
// without waiting: it is taken when the object is made and again on every change that the
// screen source reports. While the watcher is enabled, one change of the configuration (Qt
// emits several signals for one) sends one `screensChanged`, after the copy is updated.
// Coordinates are Qt's: device-independent pixels, origin at the top left of the virtual
// desktop; the full area is a screen's geometry, the safe area its available geometry.
#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/boundary/callbacks.h"

class QScreen;

namespace shell {

class ShellEventSink;

// Where the screens come from. Main thread.
class ScreenSource : public QObject {
  Q_OBJECT

 public:
  // The screens, the primary first; empty when there is none.
  virtual std::vector<core::Screen> screens() const = 0;

 signals:
  // Something about the screens changed (possibly one of several signals for one change).
  void changed();
};

// The screens of the running Qt application.
class QtScreenSource final : public ScreenSource {
  Q_OBJECT

 public:
  QtScreenSource();
  std::vector<core::Screen> screens() const override;

 private:
  void watch(QScreen* screen);
};

// The list as the core sees it: the primary first, or the 1920 x 1080 fallback.
core::ScreenInfo screenInfoOf(const std::vector<core::Screen>& screens);

class DesktopCallbackImpl final : public core::DesktopCallback {
 public:
  // Main thread. `sink` outlives the object.
  DesktopCallbackImpl(ShellEventSink& sink, std::unique_ptr<ScreenSource> source);
  ~DesktopCallbackImpl() override;

  core::ScreenInfo list_all_screens() override;
  void manage_screen_changes_listener(bool enable) override;

 private:
  void refresh();

  ShellEventSink& m_sink;
  std::unique_ptr<ScreenSource> m_source;
  std::unique_ptr<QObject> m_context;  // main thread; queued notices die with it
  // The screen-change observer: whether changes are reported.
  std::atomic<bool> m_screenChangeObserver{false};
  bool m_noticePending = false;  // main thread only
  // Guards m_copy, written by the main thread and read by any.
  std::mutex m_mutex;
  core::ScreenInfo m_copy;
};

}  // namespace shell
