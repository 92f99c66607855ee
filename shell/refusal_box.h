// The box that shows why a start does not run. A start from a desktop menu has no terminal,
// so the line that standard error gets would reach no one: where a display is there, the same
// text is shown in a message box before the start ends.
#pragma once

#include <string>

namespace shell {

// Whether a box would be seen: Qt's platform is the display's (none named, xcb or wayland)
// and a display is named (DISPLAY or WAYLAND_DISPLAY). A box on any other platform (offscreen,
// minimal) would wait unseen for ever.
bool refusalBoxCanBeSeen();

// Shows `reason` (one line, its newline dropped) in a critical message box titled "Velmorant"
// and returns once it is closed; makes the application object when there is none. Does
// nothing where no box can be seen. Main thread, before the shell runs.
//
// A test build answers the box as soon as it is shown, writing its text to the file that
// VELMORANT_TEST_BOX_FILE names (and then shows it on any platform).
void showRefusalBox(const std::string& reason);

}  // namespace shell
