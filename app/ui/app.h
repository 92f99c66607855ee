// App: the application's root component. It owns the UIState signal, restores a stored session
// once, starts the updater's hook and the application menu once, and shows the one main window
// of the current route, centred on the primary screen. In boot mode (any command-line argument)
// it shows only a placeholder and starts nothing of its own.
#pragma once

#include <memory>

#include "app/ui/app_options.h"
#include "app/ui/ui_state.h"
#include "core/capabilities/capabilities.h"
#include "lib/async/task.h"
#include "lib/reactive/node.h"

namespace app {

reactive::Node App(const AppOptions& options);

// The start-up task: clears the stored session when VELMORANT_RESET_STATE is exactly "1", then
// goes home when a readable session is stored. Reads no signal, so it runs once per process.
async::Task<void> startup_task(UIStateSignal state, std::shared_ptr<core::KvStoreCapability> kv);

// The AppOptions the program runs with: the build's service URL.
AppOptions production_options();

}  // namespace app
