#include "shell/shell_main.h"

#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <string>

#include "shell/app_delegate.h"
#include "shell/core_entry.h"
#include "shell/quit_on_signal.h"
#include "shell/shell_log.h"
#include "shell/single_instance.h"
#include "shell/termination_signals.h"

namespace shell {

std::vector<std::string> coreArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void chooseOffscreenWhenHeadless(const std::vector<std::string>& coreArgs) {
  if (coreArgs.empty() || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
}

bool lacksDisplay(const std::vector<std::string>& coreArgs) {
  if (!coreArgs.empty()) return false;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) {
    return false;
  }
  return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void runShell(int argc, char** argv, CoreEntry& core) {
  std::vector<std::string> args = coreArguments(argc, argv);
  if (lacksDisplay(args)) {
    // Qt would abort (and dump core) when it finds no display; say what to do instead.
    std::fputs("no display: set DISPLAY, or run under xvfb-run\n", stderr);
    std::fflush(stderr);
    ::_exit(1);
  }
  chooseOffscreenWhenHeadless(args);

  // Lives for the process: never destroyed, the process ends with _exit.
  auto* app = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // A termination signal ends the application as the quit item does, once the keys delivered
  // before it have been taken in, so the main window's last save holds them; without a main
  // window the signal acts as if it were not handled.
  watchTerminationSignals(app, [](int signal) {
    SHELL_LOG("signal " + std::to_string(signal) + " received");
    quitOnSignal(signal);
  });
  // A second start's activation raises the frontmost window (main claimed the instance).
  watchActivations(app);
  auto* delegate = new AppDelegate(core, std::move(args));
  QMetaObject::invokeMethod(
      delegate, [delegate] { delegate->applicationDidFinishLaunching(); }, Qt::QueuedConnection);

  const int status = app->exec();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace shell
