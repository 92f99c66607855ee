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
    m_core.start(
        core::ShellCallbacks{
            .app = std::move(c.app),
            .render = std::move(c.render),
            .http = std::move(c.http),
            .kv_store = std::move(c.kvStore),
            .clipboard = std::move(c.clipboard),
            .presentation = std::move(c.presentation),
            .camera_permission = std::move(c.cameraPermission),
            .camera_enumeration = std::move(c.cameraEnumeration),
            .desktop = std::move(c.desktop),
            .updater = std::move(c.updater),
            .signature = std::move(c.signature),
            .unzip = std::move(c.unzip),
        },
        std::move(args));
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
