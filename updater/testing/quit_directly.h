// quit_directly: a QuitPath for tests whose root has nothing to save before it quits; it asks
// the application capability to quit and ignores the answer.
#pragma once

#include <memory>

#include "core/capabilities/capabilities.h"
#include "lib/reactive/hooks.h"
#include "updater/boot.h"

namespace updater::testing {

inline async::Task<void> quit_now(std::shared_ptr<core::AppCapability> app) {
  (void)co_await app->quit();
}

inline QuitPath quit_directly(std::shared_ptr<core::AppCapability> app) {
  return [app = std::move(app)] { return quit_now(app); };
}

// The same, with the capability taken from the root contexts (called during a render).
inline QuitPath quit_directly() {
  return quit_directly(reactive::consume_context<std::shared_ptr<core::AppCapability>>());
}

}  // namespace updater::testing
