// RecordingEventSink: a ShellEventSink for tests. Keeps every event sent to it, in order, and
// runs an optional reaction inside the send (as the core would, synchronously).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "core/boundary/shell_event.h"
#include "shell/core_entry.h"
#include "shell/shell_event_sink.h"

namespace shell::testing {

class RecordingEventSink : public ShellEventSink {
 public:
  void sendEvent(core::ShellEvent event) override {
    events.push_back(event);
    if (onEvent) onEvent(events.back());
  }

  std::vector<core::ShellEvent> events;
  std::function<void(const core::ShellEvent&)> onEvent;
};

}  // namespace shell::testing
