// Where the shell's element and window events go: in production the core's event entry,
// in tests a recorder. An interface.
#pragma once

#include "core/boundary/shell_event.h"

namespace shell {

class ShellEventSink {
 public:
  virtual ~ShellEventSink() = default;
  // Main thread only. Synchronous: returns after the core has handled the event. A batch that
  // the core produces meanwhile is only queued, never applied inside this call.
  virtual void sendEvent(core::ShellEvent event) = 0;
};

}  // namespace shell
