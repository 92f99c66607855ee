/*
 * Sends one empty render batch at start, quits given any argument, and ignores every event and
 * dialog answer.
 */
#include "shell/stub_core_entry.h"

namespace shell {

void StubCoreEntry::start(CoreCallbacks callbacks, std::vector<std::string> args) {
  callbacks.render->process_batch({}, true);
  if (!args.empty()) callbacks.app->quit();
}

void StubCoreEntry::sendEvent(core::ShellEvent) {}

void StubCoreEntry::notifyDialogResolved(std::uint64_t, core::DialogResult) {}

}  // namespace shell
