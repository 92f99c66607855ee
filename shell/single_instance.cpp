#include "shell/single_instance.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>

#include "shell/quit_request.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/services/instance_claim.h"
#include "shell/shell_log.h"

namespace shell {
namespace {

// How long a second copy keeps trying to reach a running copy that holds the lock but has not
// bound its socket yet (it binds right after taking the lock, before its event loop runs).
constexpr std::chrono::milliseconds kReachBound{5000};

// The claim of this process, made by main before any other thread and kept for the process's
// life (it ends with _exit). Main thread.
InstanceClaim* g_claim = nullptr;

// The window that was active last. Main thread.
QPointer<QWidget> g_lastActive;

// Logs once that `window` is the active window: now, or at its next activation.
class ActivationReport final : public QObject {
 public:
  static constexpr const char* kName = "activationReport";

  explicit ActivationReport(QWidget* window) : QObject(window), m_window(window) {
    setObjectName(kName);
    if (window->isActiveWindow()) {
      report();
    } else {
      window->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && event->type() == QEvent::WindowActivate) report();
    return false;
  }

 private:
  void report() {
    SHELL_LOG("activation: '" + m_window->windowTitle().toStdString() +
              "' is the active window");
    deleteLater();
  }

  QWidget* m_window;
};

// Only a shown window (a minimised one included) is raised; a window the core has not shown
// yet, or has withdrawn, stays as it is.
QWidget* frontmostWindow() {
  QWidget* active = QApplication::activeWindow();
  if (qobject_cast<WindowContentView*>(active) != nullptr) return active;
  if (g_lastActive != nullptr && g_lastActive->isVisible()) return g_lastActive.data();
  QWidget* main = mainWindowForQuit();
  return main != nullptr && main->isVisible() ? main : nullptr;
}

}  // namespace

void claimInstanceOrEnd(const std::vector<std::string>& coreArgs) {
  if (!coreArgs.empty() || g_claim != nullptr) return;
  g_claim = new InstanceClaim(InstanceClaim::claim(defaultInstanceFolder(), kReachBound));
  switch (g_claim->role()) {
    case InstanceRole::first:
      if (g_claim->socket() < 0) {
        SHELL_LOG("instance: no activation socket (" + g_claim->detail() +
                  "); a second start cannot raise this copy's window");
      }
      return;
    case InstanceRole::unguarded:
      SHELL_LOG("instance: running without the instance lock: " + g_claim->detail());
      return;
    case InstanceRole::second:
      std::fputs(kAlreadyRunningLine, stderr);
      std::fflush(stderr);
      ::_exit(0);
    case InstanceRole::unreachable:
      std::fputs(("Velmorant is already running but did not answer: " + g_claim->detail() + "\n")
                     .c_str(),
                 stderr);
      std::fflush(stderr);
      ::_exit(1);
  }
}

void watchActivations(QObject* context) {
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, context, [](QWindow* focus) {
    if (focus == nullptr) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->windowHandle() == focus) {
        if (qobject_cast<WindowContentView*>(widget) != nullptr) g_lastActive = widget;
        return;
      }
    }
  });
  if (g_claim == nullptr || g_claim->socket() < 0) return;
  auto* notifier = new QSocketNotifier(g_claim->socket(), QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
    const int activations = readActivations(g_claim->socket());
    if (activations == 0) return;
    SHELL_LOG("activation received from another start");
    raiseFrontmostWindow();
  });
}

void raiseFrontmostWindow() {
  QWidget* window = frontmostWindow();
  if (window == nullptr) {
    SHELL_LOG("activation: no window to raise");
    return;
  }
  SHELL_LOG("activation: raising '" + window->windowTitle().toStdString() + "'");
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->raise();
  window->activateWindow();
  if (window->findChild<QObject*>(ActivationReport::kName, Qt::FindDirectChildrenOnly) == nullptr) {
    new ActivationReport(window);
  }
}

}  // namespace shell
