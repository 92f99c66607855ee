// AppCallbackImpl: the core's way to end the application.
#pragma once

#include "core/boundary/callbacks.h"

namespace shell {

// Any thread. Queues the end of the event loop with status 0 and returns at once. It is
// QCoreApplication::exit, not quit(): quit() first asks every window to close, and our
// windows refuse and report `close` to the core instead. The application menu's quit item
// takes the same road.
void quitApplication();

class AppCallbackImpl final : public core::AppCallback {
 public:
  void quit() override;
};

}  // namespace shell
