// HomeScreen: the signed-in screen in the "home" window: a toolbar (Sync, Profile, Logout) and
// the note's text area. It builds the notes engine for the stored session when it mounts, shows
// the engine's record and status as they change, feeds typing to it, syncs by hand, opens the
// profile window, registers the save that closing a main window waits for, and signs out.
#pragma once

#include "lib/reactive/node.h"

namespace app {

reactive::Node HomeScreen();

}  // namespace app
