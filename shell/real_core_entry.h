// The core's exported entry points behind the shell's CoreEntry interface.
#pragma once

#include "shell/core_entry.h"

namespace shell {

class RealCoreEntry final : public CoreEntry {
 public:
  void start(CoreCallbacks callbacks, std::vector<std::string> args) override;
  void sendEvent(core::ShellEvent event) override;
  void notifyDialogResolved(std::uint64_t token, core::DialogResult result) override;
};

}  // namespace shell
