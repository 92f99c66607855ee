/*
 * Builds the updater's settings from the running process, and picks which settings and timer
 * runtime a check uses, preferring those a test supplies.
 */
#include "updater/settings.h"

#include "core/service_url.h"
#include "lib/reactive/hooks.h"

namespace updater {

UpdaterSettings UpdaterSettings::from_process() {
  UpdaterSettings s;
  s.base_url = core::auth_base_url();
  s.installed_version = CURRENT_VERSION;
  s.env = Environment::from_process();
  return s;
}

core::TimerRuntime& UpdaterSettings::timer_runtime() const {
  return timers != nullptr ? *timers : core::timer_runtime();
}

std::shared_ptr<const UpdaterSettings> current_settings() {
  auto given = reactive::try_consume_context<std::shared_ptr<const UpdaterSettings>>();
  // A context that is present but holds a null handle counts as absent, so the process's own
  // settings are used.
  if (given && *given) return *given;
  return std::make_shared<const UpdaterSettings>(UpdaterSettings::from_process());
}

}  // namespace updater
