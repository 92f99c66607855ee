// One running copy of the application per user: the shell's side of the instance claim
// (services/instance_claim.h).
//
// A normal start claims the configuration folder first thing in main, before the application
// object exists and before the core runs, so that a second copy ends without touching the
// store (no session restore, no updater hook, no key-value call). The second copy hands the
// running one an activation and waits for its answer; the running one raises its frontmost
// window and answers, so that a second click on the launcher shows the application the user
// already has. A copy that quits stops taking activations first, so that a start during its
// quit waits for its lock and runs. The command-line modes of the updater claim nothing: the
// health probe runs beside the running copy, and the hand-off starts the updated build only
// after the old copy has ended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class QObject;

namespace shell {

// The one line a second copy prints before it ends with status 0, once the running copy has
// answered that it raised its window.
inline constexpr const char* kAlreadyRunningLine =
    "Velmorant is already running; its window is brought to the front\n";

// How long a second start waits for the running copy's answer: raising a window takes a few
// turns of its event loop, and a copy that takes 5 s is too busy to count on. A test build
// takes VELMORANT_TEST_ANSWER_MS in its place.
inline constexpr std::chrono::milliseconds kAnswerBound{5000};

// How long a start keeps trying a held lock whose holder's socket it cannot reach: a holder
// binds its socket right after taking the lock, and a quitting one (its socket already gone)
// ends within its quit backstop of 5 s. A test build takes VELMORANT_TEST_REACH_MS in its place.
inline constexpr std::chrono::milliseconds kReachBound{10000};

// Claims the folder for a normal start (empty `coreArgs`); a command-line mode returns at
// once. Never returns in a second copy: kAlreadyRunningLine and status 0 once the running copy
// answered; "Velmorant is running but does not answer (process <pid>): <why>. <what to do>"
// and status 1 when it did not (stopped, hung, or its socket unreachable), or "Velmorant is
// already running (process <pid>), but <why>. <what to do>" when its folder is read-only (no
// copy can be reached there). A start that can take no lock (the lock file or the folder
// cannot be used) ends with "Velmorant did not start: <why>. <what to do>" and status 1,
// rather than run beside a copy it cannot see. Without a home folder (nothing is stored) the
// start runs alone. These lines go to standard error and, when that is not a terminal, to the
// controlling terminal too; a line of status 1 is also shown in a box where a display is there
// (refusal_box.h). Call once, first thing in main.
void claimInstanceOrEnd(const std::vector<std::string>& coreArgs);

// Main thread, at the start of a quit (a main window's close, the quit item, a termination
// signal, the core's quit): closes and removes the activation socket, and drops unanswered the
// activations still waiting for a window, so that no start is told its window was raised by a
// copy that is ending. Once per process; later calls do nothing.
void stopTakingActivations();

// Main thread, when a window has been shown and raised: answers the activations that came
// before there was a window to raise.
void answerActivationsWaitingForAWindow();

// Main thread, once the application object exists: follows which window is the frontmost, and
// raises it (raiseFrontmostWindow) for each activation the claimed socket receives. `context`
// owns the notifier; without a claimed socket only the following is set up.
void watchActivations(QObject* context);

// Restores, raises and activates the frontmost window: the active window, else the window that
// was active last and is still shown, else the main window. Logs "activation: raising '<title>'",
// then "activation: '<title>' is the active window" once the window system has made it the
// active window, or "activation: no window to raise". Whether a window was raised. Main thread.
bool raiseFrontmostWindow();

}  // namespace shell
