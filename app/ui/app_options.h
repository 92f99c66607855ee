// AppOptions: what the application's root is built with. A value, carried as the props of the
// root component `App` and provided by it as a context to every component below.
//
// The program fills it from the build's settings (application_root.cpp); tests fill it with
// the loopback address of a local service and their own runtimes.
#pragma once

#include <memory>
#include <string>

#include "app/notes/wall_clock.h"
#include "app/ui/ui_state.h"
#include "lib/async/clock.h"
#include "lib/async/runtime.h"

namespace app {

// Where App leaves its state signal at its first render, so that a test can read and write the
// state as the screens do (under the application lock).
struct StateTap {
  UIStateSignal signal;
};

struct AppOptions {
  // The service's base URL: a scheme and host (and port), no path, no trailing slash.
  std::string service_base_url;
  // Tests only; null in the program.
  std::shared_ptr<StateTap> state_tap;
  // Where the notes engine runs and the clocks it reads (the runtime's timers read the same
  // monotonic clock). Null in the program: the process-wide notes runtime, the steady clock and
  // the system's time of day; tests give a runtime on a manual clock.
  const async::Runtime* notes_runtime = nullptr;
  async::Clock* monotonic_clock = nullptr;
  const notes::WallClock* wall_clock = nullptr;

  bool operator==(const AppOptions&) const = default;
};

}  // namespace app
