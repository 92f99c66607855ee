// UpdaterSettings: what the updater takes from its surroundings. Production uses the
// built-ins (from_process()); tests provide their own as a context of the component tree
// (std::shared_ptr<const UpdaterSettings>), which the hooks look up first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/capabilities/timer_runtime.h"
#include "updater/locations.h"
#include "updater/version.h"

namespace updater {

struct UpdaterSettings {
  // The service's base URL: no trailing "/".
  std::string base_url;
  // The version every comparison of the update check treats as installed.
  Version installed_version;
  // How long the health probe of a staged build may run.
  std::uint32_t probe_timeout_ms = 30000;
  // The running executable, the home and the temporary folder.
  Environment env;
  // Where update checks run; null means the process-wide timer runtime. Tests pass a local
  // runtime on a manual clock, which must outlive every check.
  core::TimerRuntime* timers = nullptr;

  // The service's base URL, CURRENT_VERSION, 30000 ms, the process's own environment.
  static UpdaterSettings from_process();

  core::TimerRuntime& timer_runtime() const;
};

// The settings a hook uses: the context's when a test provides one, else from_process().
// Called during a component's render or in a component task.
std::shared_ptr<const UpdaterSettings> current_settings();

}  // namespace updater
