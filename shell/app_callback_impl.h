// AppCallbackImpl: the core's way to end the application.
#pragma once

#include "core/boundary/callbacks.h"

namespace shell {

// Any thread. Queues the end of the event loop with status 0 and returns at once. It is
// QCoreApplication::exit, not quit(): quit() first asks every window to close, and our
// windows refuse and report `close` to the core instead. The application menu's quit item and
// the termination signals end the application through the core's answer to a main window's
// close (quit_request.h), and through this only when there is no main window.
void quitApplication();

class AppCallbackImpl final : public core::AppCallback {
 public:
  void quit() override;
};

}  // namespace shell
