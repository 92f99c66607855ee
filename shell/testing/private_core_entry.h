// PrivateCoreEntry: the shell's CoreEntry over a core of the test's own (core::Core) with a
// root component of the test's choosing, instead of the process-wide one. The core is
// destroyed with the entry, which joins its UI loop.
#pragma once

#include <utility>

#include "core/core_app.h"
#include "shell/core_entry.h"

namespace shell::testing {

class PrivateCoreEntry final : public CoreEntry {
 public:
  explicit PrivateCoreEntry(core::Core::RootFactory root) : m_core(std::move(root)) {}

  void start(CoreCallbacks c, std::vector<std::string> args) override {
    m_core.start(std::move(c.app), std::move(c.render), std::move(c.http), std::move(c.kvStore),
                 std::move(c.clipboard), std::move(c.presentation), std::move(c.cameraPermission),
                 std::move(c.cameraEnumeration), std::move(args), std::move(c.desktop),
                 std::move(c.updater), std::move(c.signature), std::move(c.unzip));
  }
  void sendEvent(core::ShellEvent event) override { m_core.send_event(std::move(event)); }
  void notifyDialogResolved(std::uint64_t token, core::DialogResult result) override {
    if (auto dispatcher = m_core.presentation_dispatcher()) {
      dispatcher->notify_dialog_resolved(token, std::move(result));
    }
  }

  core::Core& core() { return m_core; }

 private:
  core::Core m_core;
};

}  // namespace shell::testing
