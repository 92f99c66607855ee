// The updater's hooks of the root component.
//
// use_on_boot decides, once per process, between boot mode (any command-line argument) and a
// normal start, and in boot mode serves the mode the arguments name and quits. The root
// component calls it first on every render with a copy of BootArgs; when it answers true the
// root renders only a placeholder and calls no other hook.
//
// use_initiate_updater is called in normal mode only, after use_on_boot answered false. It
// starts the start-up task once: probe and hand over a staged build, then watch responses for
// an advertised version and ask the service once for its latest release. The application
// ends after a hand-off through `quit`, the root component's own way of quitting (the one
// closing a main window takes, which saves what the user typed first, bounded in time): the
// window is live while the probe runs.
//
// Both are hooks: they take their capabilities from the root contexts and must be called in
// the same place of the render on every render.
#pragma once

#include <functional>

#include "core/boot_args.h"
#include "lib/async/task.h"

namespace updater {

// How the application quits: a task made fresh for each use, run as a component task.
using QuitPath = std::function<async::Task<void>()>;

bool use_on_boot(core::BootArgs args);

void use_initiate_updater(QuitPath quit);

}  // namespace updater
