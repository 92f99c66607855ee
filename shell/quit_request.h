// The user's or the system's request to end the application: the application menu's quit
// item and the termination signals (termination_signals.h).
//
// Closing a main window saves what it holds before the application quits, so a quit request
// sends `close` for the main window (as its close button does) instead of ending at once; the
// core answers the close with `quit`. Without a main window (boot mode, or before the first
// window is shown) nothing needs saving and the application ends at once. A request whose
// close has not ended the application within kQuitBackstop ends it anyway: a core that no
// longer answers must not keep the process alive. Main thread only.
#pragma once

#include <chrono>

namespace shell {

class WindowContentView;

// Longer than the core's own limit on the save that a close waits for.
inline constexpr std::chrono::milliseconds kQuitBackstop{5000};

// How a request without a main window ends the application.
enum class QuitWithoutWindow {
  exit,     // the event loop ends with status 0 (the quit item)
  default_  // the signal's default action: the process ends as if no handler were installed
};

// The window a quit request closes: a top-level window (no parent window) with a close
// listener, preferring the active one, then a visible one; nullptr when there is none.
WindowContentView* mainWindowForQuit();

// Sends `close` for mainWindowForQuit() and arms the backstop, `backstop` from now (a request
// that has already waited passes what is left of kQuitBackstop); without one, ends as
// `without` says (`signal` is the signal to raise for QuitWithoutWindow::default_).
void requestQuit(QuitWithoutWindow without = QuitWithoutWindow::exit, int signal = 0,
                 std::chrono::milliseconds backstop = kQuitBackstop);

}  // namespace shell
