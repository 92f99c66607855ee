// A stand-in for the core, used by the `velmorant` executable until the core's entry points
// are linked in. It renders nothing: the first batch is empty. Given any argument (boot mode)
// it quits at once, as the core does once a boot mode is served.
#pragma once

#include "shell/core_entry.h"

namespace shell {

class StubCoreEntry final : public CoreEntry {
 public:
  void start(CoreCallbacks callbacks, std::vector<std::string> args) override;
  void sendEvent(core::ShellEvent event) override;
  void notifyDialogResolved(std::uint64_t token, core::DialogResult result) override;
};

}  // namespace shell
