// AppCallbackImpl: the core's way to end the application.
#pragma once

#include "core/boundary/callbacks.h"

namespace shell {

class AppCallbackImpl final : public core::AppCallback {
 public:
  // Any thread. Queues the end of the event loop with status 0 and returns at once. It is
  // QCoreApplication::exit, not quit(): quit() first asks every window to close, and our
  // windows refuse and report `close` to the core instead.
  void quit() override;
};

}  // namespace shell
