// SIGTERM, SIGINT and SIGHUP, handled on the main thread: the handler only writes the signal's
// number into a pipe (the self-pipe); a socket notifier on the main thread reads it there and
// hands it on. Nothing else happens inside the handler, which may run on any thread.
#pragma once

#include <functional>

class QObject;

namespace shell {

// Makes the pipe and installs the handlers. Call once, in main, before any thread starts. On
// failure (logged) the signals keep their default action and false is returned.
bool installTerminationSignals();

// Main thread, once the application object exists: from now on `onSignal(signal)` runs on the
// main thread for each signal received, also for one received before this call. Does nothing
// when the handlers are not installed. `context` owns the notifier.
void watchTerminationSignals(QObject* context, std::function<void(int signal)> onSignal);

}  // namespace shell
