// CloseSave: the slot through which closing a main window saves what the home screen holds.
// App provides one (a shared handle, as a context); the home screen fills it while it is
// mounted and empties it when it goes. Touched only under the application lock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "lib/async/oneshot.h"

namespace app {

// How long a close waits for the save before it quits anyway.
inline constexpr std::chrono::seconds kCloseSaveLimit{2};

struct CloseSave {
  // Starts the save where it runs (the notes runtime) and gives the receiver of its answer;
  // nullopt when there is nothing to save.
  std::function<std::optional<async::OneshotReceiver<bool>>()> save;
};

}  // namespace app
