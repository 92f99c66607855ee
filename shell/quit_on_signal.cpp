#include "shell/quit_on_signal.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "shell/main_thread.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/shell_log.h"
#include "shell/single_instance.h"

namespace shell {
namespace {

// A signal's quit is waiting for the delivered input. Main thread.
bool g_signalQuitWaiting = false;

// The X connection and a window of this application to send the marker to; null without X.
struct XTarget {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = 0;
};

XTarget xTarget() {
  const auto* x11 =
      qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return {};
  WindowContentView* window = mainWindowForQuit();
  if (window == nullptr || window->internalWinId() == 0) return {};
  return {x11->connection(), static_cast<xcb_window_t>(window->internalWinId())};
}

xcb_atom_t markerAtom(xcb_connection_t* connection) {
  static xcb_atom_t atom = XCB_ATOM_NONE;
  if (atom != XCB_ATOM_NONE) return atom;
  static constexpr char kName[] = "_VELMORANT_DELIVERED_INPUT";
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
  if (reply != nullptr) atom = reply->atom;
  std::free(reply);
  return atom;
}

// Waits for the marker (or the bound), then runs the continuation; frees itself.
class DeliveredInputWait final : public QObject, public QAbstractNativeEventFilter {
 public:
  DeliveredInputWait(std::function<void()> then, std::chrono::milliseconds bound)
      : QObject(QCoreApplication::instance()), m_then(std::move(then)) {
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, [this] {
      SHELL_LOG("quit request: input still arriving when the wait for it ended");
      finish();
    });
    m_bound.start(bound);
  }
  ~DeliveredInputWait() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

  // Sends the marker behind the input the server has delivered; false without X.
  bool sendMarker() {
    const XTarget target = xTarget();
    if (target.connection == nullptr) return false;
    m_atom = markerAtom(target.connection);
    if (m_atom == XCB_ATOM_NONE) return false;
    static std::uint32_t serial = 0;
    m_serial = ++serial;
    QCoreApplication::instance()->installNativeEventFilter(this);
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target.window;
    event.type = m_atom;
    event.data.data32[0] = m_serial;
    // No event mask: the event goes to the client that made the window, this one.
    xcb_send_event(target.connection, 0, target.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(target.connection);
    return true;
  }

  // Once the work queued on the main thread so far has run.
  void finishAfterQueuedWork() {
    QMetaObject::invokeMethod(
        this, [this] { finish(); }, Qt::QueuedConnection);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || m_finishing) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->type != m_atom || client->data.data32[0] != m_serial) return false;
    // The keys in front of the marker have been read; some may still wait in Qt's queue of
    // window system events, which is emptied before queued work runs.
    m_finishing = true;
    finishAfterQueuedWork();
    return true;
  }

 private:
  void finish() {
    if (m_done) return;
    m_done = true;
    m_bound.stop();
    QCoreApplication::instance()->removeNativeEventFilter(this);
    deleteLater();
    m_then();
  }

  std::function<void()> m_then;
  QTimer m_bound;
  xcb_atom_t m_atom = XCB_ATOM_NONE;
  std::uint32_t m_serial = 0;
  bool m_finishing = false;
  bool m_done = false;
};

}  // namespace

void afterDeliveredInput(std::function<void()> then, std::chrono::milliseconds bound) {
  Q_ASSERT(isMainThread());
  auto* wait = new DeliveredInputWait(std::move(then), bound);
  if (!wait->sendMarker()) wait->finishAfterQueuedWork();
}

void quitOnSignal(int signal) {
  Q_ASSERT(isMainThread());
  if (g_signalQuitWaiting) return;
  if (mainWindowForQuit() == nullptr) {
    requestQuit(QuitWithoutWindow::default_, signal);
    return;
  }
  g_signalQuitWaiting = true;
  stopTakingActivations();
  SHELL_LOG("quit request: taking in the input delivered before the signal");
  const auto signalled = std::chrono::steady_clock::now();
  afterDeliveredInput(
      [signal, signalled] {
        g_signalQuitWaiting = false;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - signalled);
        // A wait that ran past its bound (one long batch of window system events) still
        // leaves the close as long as a wait that used the whole bound.
        requestQuit(QuitWithoutWindow::default_, signal,
                    std::max(kQuitBackstop - waited, kQuitBackstop - kDeliveredInputBound));
      },
      kDeliveredInputBound);
}

}  // namespace shell
