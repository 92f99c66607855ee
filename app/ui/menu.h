// The application menu: three groups sent once through the presentation dispatcher.
#pragma once

#include <memory>
#include <vector>

#include "core/boundary/records.h"
#include "core/capabilities/presentation.h"
#include "lib/async/task.h"

namespace app {

// The group with the quit item (no title), "Edit" and "Window", in that order.
std::vector<core::AppMenuGroup> app_menu();

// Sends app_menu() for the appMenu group and ends; a failure is dropped without a log line
// and without a retry.
async::Task<void> menu_task(std::shared_ptr<core::PresentationDispatcher> presentation);

}  // namespace app
