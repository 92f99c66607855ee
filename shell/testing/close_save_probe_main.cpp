// The whole program (the real core and application, every real service) with a driver that
// acts as a user who types into the home screen and ends the application at once: by a signal
// to itself or the application menu's quit item, as VELMORANT_PROBE_END says ("SIGTERM",
// "SIGINT", "SIGHUP" or "menu"). It types once the note's engine has answered (the sync item
// shows "Retry sync": the test's service address answers nothing), so the text is dirty and
// its debounce has not fired when the request to end comes.
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "shell/real_core_entry.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/services/curl_hop.h"
#include "shell/shell_log.h"
#include "shell/shell_main.h"
#include "shell/termination_signals.h"

namespace {

constexpr const char* kTyped = "typed just before the end";

template <class T>
T* findShown(const std::function<bool(T*)>& wanted) {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* found = qobject_cast<T*>(widget);
    if (found != nullptr && found->isVisible() && wanted(found)) return found;
  }
  return nullptr;
}

QAction* quitItem() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<shell::WindowContentView*>(widget);
    if (window == nullptr || window->menuBar() == nullptr) continue;
    for (QAction* action : window->menuBar()->findChildren<QAction*>()) {
      if (action->text() == QLatin1String("Quit Velmorant")) return action;
    }
  }
  return nullptr;
}

int signalNamed(const char* name) {
  if (std::strcmp(name, "SIGTERM") == 0) return SIGTERM;
  if (std::strcmp(name, "SIGINT") == 0) return SIGINT;
  if (std::strcmp(name, "SIGHUP") == 0) return SIGHUP;
  return 0;
}

void startTyping(int signal);

void drive() {
  const char* end = std::getenv("VELMORANT_PROBE_END");
  if (end == nullptr) return;
  const int signal = signalNamed(end);
  // Runs inside the application object's constructor: the timer starts once the loop runs.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [signal] { startTyping(signal); }, Qt::QueuedConnection);
}

void startTyping(int signal) {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [timer, signal] {
    auto* area = findShown<shell::NativeTextAreaView>(
        [](shell::NativeTextAreaView* a) { return a->inputHandler() != nullptr; });
    auto* retry = findShown<QAbstractButton>(
        [](QAbstractButton* b) { return b->text() == QLatin1String("Retry sync"); });
    QAction* quit = quitItem();
    if (area == nullptr || retry == nullptr || (signal == 0 && quit == nullptr)) return;
    timer->stop();
    SHELL_LOG("close-save probe: typing, then ending");
    area->insertPlainText(QString::fromUtf8(kTyped));
    if (signal != 0) {
      ::kill(::getpid(), signal);
    } else {
      quit->trigger();
    }
  });
  timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)

int main(int, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  shell::installTerminationSignals();
  shell::prepareCurl();
  static shell::RealCoreEntry core;
  // No arguments reach the core: any argument would be boot mode.
  char* args[] = {argv[0], nullptr};
  shell::runShell(1, args, core);
}
