// The shell's whole life: takes the arguments for the core, makes the application object and
// AppDelegate, runs the event loop, and ends the process with the loop's status.
#pragma once

#include <string>
#include <vector>

namespace shell {

class CoreEntry;

// The arguments handed to the core: argv without the program's path, exactly as given (Qt's
// own options included: they are copied before Qt removes them).
std::vector<std::string> coreArguments(int argc, char** argv);

// Boot mode (any argument) without a display (neither DISPLAY nor WAYLAND_DISPLAY set) runs on
// the offscreen platform, unless QT_QPA_PLATFORM already names one.
void chooseOffscreenWhenHeadless(const std::vector<std::string>& coreArgs);

// A normal start (no argument) on a windowing platform (QT_QPA_PLATFORM unset, or xcb or
// wayland) without a display: neither DISPLAY nor WAYLAND_DISPLAY is set. runShell then
// prints "no display: set DISPLAY, or run under xvfb-run" and ends the process with status 1.
bool lacksDisplay(const std::vector<std::string>& coreArgs);

// Once the application object exists it watches the termination signals that main installed
// (termination_signals.h): each asks the application to quit as the menu's quit item does;
// and each activation that a second start sends to the instance main claimed raises the
// frontmost window (single_instance.h).
// Never returns: after the event loop ends it flushes standard output and error and calls
// _exit with the loop's status (the core's detached threads are still running; static
// destruction under them would crash).
[[noreturn]] void runShell(int argc, char** argv, CoreEntry& core);

}  // namespace shell
