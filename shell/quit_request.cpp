/*
 * Ends the application on a quit request by closing the main window first, so its close reaches
 * the core before anything ends, with a timer tied to that window that exits the event loop if the
 * close has not. Without a main window it either quits directly or re-raises the signal.
 */
#include "shell/quit_request.h"

#include <signal.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <string>

#include "shell/app_callback_impl.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/shell_log.h"
#include "shell/single_instance.h"

namespace shell {

// The active candidate wins at once; otherwise the first visible one, otherwise the first
// candidate in top-level order.
WindowContentView* mainWindowForQuit() {
  WindowContentView* visible = nullptr;
  WindowContentView* any = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<WindowContentView*>(widget);
    // A child window (the profile window) has its parent window as parent widget.
    if (window == nullptr || window->parentWidget() != nullptr || !window->closeHandler()) continue;
    if (window == QApplication::activeWindow()) return window;
    if (visible == nullptr && window->isVisible()) visible = window;
    if (any == nullptr) any = window;
  }
  return visible != nullptr ? visible : any;
}

void requestQuit(QuitWithoutWindow without, int signal, std::chrono::milliseconds backstop) {
  stopTakingActivations();
  WindowContentView* window = mainWindowForQuit();
  if (window == nullptr) {
    // Resetting to SIG_DFL before raise lets the signal end the process as if unhandled, so the
    // parent sees death by that signal.
    if (without == QuitWithoutWindow::default_) {
      SHELL_LOG("quit request: no main window; signal " + std::to_string(signal) +
                " takes its default action");
      ::signal(signal, SIG_DFL);
      ::raise(signal);
      return;
    }
    SHELL_LOG("quit request: no main window; quitting");
    quitApplication();
    return;
  }
  SHELL_LOG("quit request: closing the main window first");
  window->requestClose();
  // The backstop goes with the window: a window the core removes was not left hanging.
  QTimer::singleShot(backstop, window, [] {
    SHELL_LOG("quit request: the close did not end the application in time; quitting");
    QCoreApplication::exit(0);
  });
}

}  // namespace shell
