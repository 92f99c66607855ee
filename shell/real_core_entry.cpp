/*
 * Forwards each CoreEntry call unchanged to the core's exported functions, moving every argument.
 * start unpacks the CoreCallbacks bundle into the separate callback arguments velmorant_start
 * takes, with args placed between cameraEnumeration and desktop as that call orders them.
 */
#include "shell/real_core_entry.h"

#include <utility>

#include "core/entry_points.h"

namespace shell {

void RealCoreEntry::start(CoreCallbacks callbacks, std::vector<std::string> args) {
  core::velmorant_start(std::move(callbacks.app), std::move(callbacks.render),
                        std::move(callbacks.http), std::move(callbacks.kvStore),
                        std::move(callbacks.clipboard), std::move(callbacks.presentation),
                        std::move(callbacks.cameraPermission),
                        std::move(callbacks.cameraEnumeration), std::move(args),
                        std::move(callbacks.desktop), std::move(callbacks.updater),
                        std::move(callbacks.signature), std::move(callbacks.unzip));
}

// Each shell event goes straight to the core; nothing is queued or filtered here.
void RealCoreEntry::sendEvent(core::ShellEvent event) {
  core::velmorant_send_event(std::move(event));
}

void RealCoreEntry::notifyDialogResolved(std::uint64_t token, core::DialogResult result) {
  core::notify_dialog_resolved(token, std::move(result));
}

}  // namespace shell
