// use_list_screens: the current screen geometry for a component, kept current.
//
// Called during a component's render (it is a hook: same place in the call order on every
// render). It takes the DesktopCapability (as std::shared_ptr<DesktopCapability>) from the
// context. On the instance's first call it asks the shell, once and for good, to report
// screen changes; it keeps a resource that fetches the screens and fetches them again whenever
// SCREENS_BUMP changes (a change during a fetch drops that fetch and starts another).
//
//   const ScreenInfo* screens = use_list_screens();
//   if (screens == nullptr) return reactive::suspended();
//
// Returns the latest fetched ScreenInfo (a view, valid for the rest of the render; the
// component renders again when a new one arrives), or null while nothing has been fetched
// yet, in which case the component ends its render as suspended. While a fetch is under way
// the previous value stays in place.
//
// Log lines: "use_list_screens: enabling shell listener" (first call), "use_list_screens: no
// cached value, suspending" (each call without a value), and per fetch "use_list_screens:
// (re)fetch triggered, bump={}" then "use_list_screens: fetched primary={}" with the primary
// screen's debug form.
#pragma once

#include "core/boundary/records.h"

namespace core {

const ScreenInfo* use_list_screens();

}  // namespace core
