#include "shell/single_instance.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell/quit_request.h"
#include "shell/refusal_box.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/services/instance_claim.h"
#include "shell/shell_log.h"

namespace shell {
namespace {

// Between a dropped activation and the next try: the quitting copy is ending.
constexpr std::chrono::milliseconds kRetryStep{20};

// The claim of this process, made by main before any other thread and kept for the process's
// life (it ends with _exit). Main thread.
InstanceClaim* g_claim = nullptr;

// The notifier on the claim's socket, and the activations that came before a window was
// shown. Main thread.
QPointer<QSocketNotifier> g_notifier;
std::vector<Activation>* g_waiting = nullptr;

// A bound, or in a test build the milliseconds that `variable` gives in its place.
std::chrono::milliseconds boundOf([[maybe_unused]] const char* variable,
                                  std::chrono::milliseconds bound) {
#ifdef VELMORANT_TEST_OVERRIDES
  if (const char* given = std::getenv(variable)) return std::chrono::milliseconds(std::atol(given));
#endif
  return bound;
}

std::string textOf(std::chrono::milliseconds bound) {
  return bound.count() % 1000 == 0 ? std::to_string(bound.count() / 1000) + " s"
                                   : std::to_string(bound.count()) + " ms";
}

// Ends a start that must not run: `line` on standard error and, when that is not a terminal
// (the README's steps send it to a log file), on the controlling terminal too, so that whoever
// started it sees why it ended. A start that fails (status not 0) also shows the line in a box
// where a display is there: a start from a desktop menu has neither.
[[noreturn]] void endStart(const std::string& line, int status) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  if (::isatty(STDERR_FILENO) == 0) {
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(tty, line.data(), line.size());
      ::close(tty);
    }
  }
  if (status != 0) showRefusalBox(line);
  ::_exit(status);
}

std::string notAnswering(pid_t holder) {
  return "Velmorant is running but does not answer (process " +
         (holder > 0 ? std::to_string(holder) : std::string("unknown")) + ")";
}

// What to do about a running copy that does not answer.
std::string endItRemedy(pid_t holder) {
  return "If its window does not come back, end it (" +
         (holder > 0 ? "kill " + std::to_string(holder) : std::string("its process")) +
         "), then start Velmorant again.\n";
}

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
  const auto answerBound = boundOf("VELMORANT_TEST_ANSWER_MS", kAnswerBound);
  const auto reachBound = boundOf("VELMORANT_TEST_REACH_MS", kReachBound);
  const auto deadline = std::chrono::steady_clock::now() + reachBound;
  for (;;) {
    const auto left = std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now()));
    InstanceClaim claim = InstanceClaim::claim(defaultInstanceFolder(), left);
    switch (claim.role()) {
      case InstanceRole::first:
        if (claim.socket() < 0) {
          SHELL_LOG("instance: no activation socket (" + claim.detail() +
                    "); a second start cannot raise this copy's window");
        } else if (!claim.detail().empty()) {
          SHELL_LOG("instance: " + claim.detail());
        }
        g_claim = new InstanceClaim(std::move(claim));
        return;
      case InstanceRole::unguarded:
        SHELL_LOG("instance: running without the instance lock: " + claim.detail());
        return;
      case InstanceRole::refused:
        endStart("Velmorant did not start: " + claim.detail() +
                     "; without the instance lock another copy could write over its store. " +
                     claim.remedy() + ".\n",
                 1);
      case InstanceRole::unreachable:
        if (claim.readOnlyFolder()) {
          endStart("Velmorant is already running (process " +
                       (claim.holder() > 0 ? std::to_string(claim.holder()) : "unknown") +
                       "), but " + claim.detail() + ". " + claim.remedy() + ".\n",
                   1);
        }
        endStart(notAnswering(claim.holder()) + ": " + claim.detail() + ". " +
                     endItRemedy(claim.holder()),
                 1);
      case InstanceRole::second:
        break;
    }
    switch (claim.awaitAnswer(answerBound)) {
      case ActivationAnswer::raised:
        endStart(kAlreadyRunningLine, 0);
      case ActivationAnswer::none:
        endStart(notAnswering(claim.holder()) + ": no answer within " + textOf(answerBound) +
                     "; nothing was brought to the front. " + endItRemedy(claim.holder()),
                 1);
      case ActivationAnswer::dropped:
        // The running copy is quitting: its lock comes free once it has ended.
        if (std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(kRetryStep);
          continue;
        }
        endStart(notAnswering(claim.holder()) + ": it is quitting and did not end within " +
                     textOf(reachBound) + ". Wait until it has ended, or end it (" +
                     (claim.holder() > 0 ? "kill " + std::to_string(claim.holder())
                                         : std::string("its process")) +
                     "), then start Velmorant again.\n",
                 1);
    }
  }
}

void stopTakingActivations() {
  if (g_claim == nullptr || g_claim->socket() < 0) return;
  delete g_notifier.data();
  g_claim->closeSocket();
  if (g_waiting != nullptr) g_waiting->clear();  // closes their channels unanswered
  SHELL_LOG("instance: quitting; activation socket closed and removed");
#ifdef VELMORANT_TEST_OVERRIDES
  // A test holds the quit here, after the socket is gone, until it writes a byte to the FIFO.
  if (const char* gate = std::getenv("VELMORANT_TEST_QUIT_GATE")) {
    const int fd = ::open(gate, O_RDWR | O_CLOEXEC);
    SHELL_LOG("instance: the quit is held by the test gate");
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd, &byte, 1);
    ::close(fd);
  }
#endif
}

void answerActivationsWaitingForAWindow() {
  if (g_waiting == nullptr || g_waiting->empty()) return;
  SHELL_LOG("activation: answered once a window was shown");
  for (Activation& activation : *g_waiting) activation.answerRaised();
  g_waiting->clear();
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
  if (g_waiting == nullptr) g_waiting = new std::vector<Activation>();
  g_notifier = new QSocketNotifier(g_claim->socket(), QSocketNotifier::Read, context);
  QObject::connect(g_notifier, &QSocketNotifier::activated, context, [] {
    std::vector<Activation> activations = receiveActivations(g_claim->socket());
    if (activations.empty()) return;
    SHELL_LOG("activation received from another start");
    if (raiseFrontmostWindow()) {
      for (Activation& activation : activations) activation.answerRaised();
    } else {
      // Answered once the first window is shown (answerActivationsWaitingForAWindow).
      for (Activation& activation : activations) g_waiting->push_back(std::move(activation));
    }
  });
}

bool raiseFrontmostWindow() {
  QWidget* window = frontmostWindow();
  if (window == nullptr) {
    SHELL_LOG("activation: no window to raise");
    return false;
  }
  SHELL_LOG("activation: raising '" + window->windowTitle().toStdString() + "'");
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->raise();
  window->activateWindow();
  if (window->findChild<QObject*>(ActivationReport::kName, Qt::FindDirectChildrenOnly) == nullptr) {
    new ActivationReport(window);
  }
  return true;
}

}  // namespace shell
