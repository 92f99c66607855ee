// One running copy of the application per user: the shell's side of the instance claim
// (services/instance_claim.h).
//
// A normal start claims the configuration folder first thing in main, before the application
// object exists and before the core runs, so that a second copy ends without touching the
// store (no session restore, no updater hook, no key-value call). The second copy hands the
// running one an activation and ends; the running one raises its frontmost window, so that a
// second click on the launcher shows the application the user already has. The command-line
// modes of the updater claim nothing: the health probe runs beside the running copy, and the
// hand-off starts the updated build only after the old copy has ended.
#pragma once

#include <string>
#include <vector>

class QObject;

namespace shell {

// The one line a second copy prints on standard error before it ends with status 0.
inline constexpr const char* kAlreadyRunningLine =
    "Velmorant is already running; its window is brought to the front\n";

// Claims the folder for a normal start (empty `coreArgs`); a command-line mode returns at
// once. Never returns in a second copy (kAlreadyRunningLine, status 0), nor beside a running
// copy that does not take the activation (a line saying so, status 1). A claim that cannot be
// made at all is logged and the start goes on. Call once, first thing in main.
void claimInstanceOrEnd(const std::vector<std::string>& coreArgs);

// Main thread, once the application object exists: follows which window is the frontmost, and
// raises it (raiseFrontmostWindow) for each activation the claimed socket receives. `context`
// owns the notifier; without a claimed socket only the following is set up.
void watchActivations(QObject* context);

// Restores, raises and activates the frontmost window: the active window, else the window that
// was active last and is still shown, else the main window. Logs "activation: raising '<title>'",
// then "activation: '<title>' is the active window" once the window system has made it the
// active window, or "activation: no window to raise". Main thread.
void raiseFrontmostWindow();

}  // namespace shell
