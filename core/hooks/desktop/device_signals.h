// The process-wide counters that the shell's device reports bump. Each is a global signal of
// the component runtime (unsigned 64-bit, starting at 0): the event entry adds 1 per report,
// and whatever reads one (a component's render, a resource's run) runs again after a change.
//
// Like every signal, they are read and written only by whoever holds the application lock, and
// by one core at a time: the first live core whose lock touches them (the program has one; a
// test's second live core that touches them stops in debug builds, lib/reactive/confinement.h).
// Never destroyed: threads that outlive main may still touch them.
#pragma once

#include <cstdint>

#include "lib/reactive/signal.h"

namespace core {

// +1 per "cameraDeviceListChanged": read by the camera list of the scan screen.
extern const reactive::GlobalSignal<std::uint64_t> CAMERA_DEVICES_BUMP;

// +1 per "screensChanged": read by use_list_screens, which fetches the screens again.
extern const reactive::GlobalSignal<std::uint64_t> SCREENS_BUMP;

}  // namespace core
