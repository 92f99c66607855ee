// RecordingCoreEntry: a CoreEntry for tests that starts nothing and keeps every event and
// every dialog answer it is given, in order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "shell/core_entry.h"

namespace shell::testing {

class RecordingCoreEntry : public CoreEntry {
 public:
  void start(CoreCallbacks callbacks, std::vector<std::string> args) override {
    started = std::move(callbacks);
    startArgs = std::move(args);
  }
  void notifyDialogResolved(std::uint64_t token, core::DialogResult result) override {
    resolved.emplace_back(token, result);
  }
  void sendEvent(core::ShellEvent event) override { events.push_back(std::move(event)); }

  CoreCallbacks started;
  std::vector<std::string> startArgs;
  std::vector<std::pair<std::uint64_t, core::DialogResult>> resolved;
  std::vector<core::ShellEvent> events;
};

}  // namespace shell::testing
