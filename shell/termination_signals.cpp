#include "shell/termination_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstring>
#include <string>

#include "shell/shell_log.h"

namespace shell {
namespace {

// The self-pipe: [0] read on the main thread, [1] written by the handler. Set before the
// handlers are installed and never closed.
int g_pipe[2] = {-1, -1};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onTerminationSignal(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  // Non-blocking: with the pipe full, this signal is dropped, and the ones still queued act.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

bool installTerminationSignals() {
  if (g_pipe[0] >= 0) return true;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    SHELL_LOG(std::string("termination signals: no pipe: ") + std::strerror(errno));
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) {
    if (::sigaction(signal, &action, nullptr) != 0) {
      SHELL_LOG("termination signals: signal " + std::to_string(signal) + " not handled: " +
                std::strerror(errno));
      return false;
    }
  }
  return true;
}

void watchTerminationSignals(QObject* context, std::function<void(int signal)> onSignal) {
  if (g_pipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context,
                   [onSignal = std::move(onSignal)] {
                     unsigned char bytes[16];
                     ssize_t got = 0;
                     while ((got = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
                       for (ssize_t i = 0; i < got; ++i) onSignal(bytes[i]);
                     }
                   });
}

}  // namespace shell
