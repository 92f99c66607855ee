// The start-up task and the response observer (use_initiate_updater in boot.h starts them).
#pragma once

#include <memory>
#include <string_view>

#include "core/capabilities/capabilities.h"
#include "core/capabilities/response_observers.h"
#include "lib/async/task.h"
#include "updater/boot.h"
#include "updater/orchestrator.h"

namespace updater {

// The start-up task, once per normal start: when the executable is not inside an application
// bundle, one core log line and nothing else. Otherwise a pending staged build is probed
// ("--health") and either handed over (the application quits through `quit`) or quarantined
// and removed; when the installed bundle cannot be replaced it is left pending, neither probed
// nor handed over (install_replaceable says so once). Then the response observer joins
// `observers` (the process-wide list in the application) and the service is asked once for
// its latest release, whose version is checked.
async::Task<void> startup_task(std::shared_ptr<UpdateOrchestrator> ctx,
                               QuitPath quit,
                               std::shared_ptr<core::ResponseObservers> observers);

// Looks at a response's headers in order; the first whose name is "x-latest-version" (ASCII
// case ignored) decides: a parseable value starts a check for it, anything else nothing.
// Thread-safe; it only starts a task on the timer runtime.
core::ResponseObserver make_response_observer(std::shared_ptr<UpdateOrchestrator> ctx);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace updater
