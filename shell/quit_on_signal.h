// A termination signal (termination_signals.h) ends the application as the quit item does
// (quit_request.h), as if a quit key had been typed at the moment the signal came: the input
// that the window system had delivered to the application by then (keys still in the display
// connection or in Qt's queues) is handled first, so each of its edits reaches the core before
// the main window's close starts the last save. A signal arrives beside the window system's
// event stream, not in it, and would otherwise overtake keys typed before it.
//
// Delivered input is known to be handled once a marker, sent through the X server to the
// application's own window, comes back: the server passes events on in order, so every key it
// had sent before is in front of the marker. Without an X connection, the work already queued
// on the main thread is what has been delivered. Main thread only.
#pragma once

#include <chrono>
#include <functional>

#include "shell/quit_request.h"

namespace shell {

// How long a signal's quit waits for the delivered input before it closes the main window
// anyway (a marker can be lost: the server drops it when the window goes first). The whole
// quit keeps the bound of the other quit paths: the close's backstop runs out kQuitBackstop
// after the signal, not after the wait, so a logout or shutdown waits no longer than it did.
// Half of it leaves the close more than the core's own limit on its last save (2 s). The
// bound is checked between the batches of window system events that the main thread takes in
// at once, so it can be passed by the time one such batch takes.
inline constexpr std::chrono::milliseconds kDeliveredInputBound = kQuitBackstop / 2;

// Without a main window: requestQuit at once (the signal's default action, as before). With
// one: requestQuit(QuitWithoutWindow::default_, signal, <what is left of kQuitBackstop>) once
// the delivered input has been handled or kDeliveredInputBound has passed. A signal while an earlier one still waits adds
// nothing.
void quitOnSignal(int signal);

// Runs `then` on the main thread after the input delivered to the application before this
// call has been handled, or after `bound`, whichever comes first; once.
void afterDeliveredInput(std::function<void()> then, std::chrono::milliseconds bound);

}  // namespace shell
