// The updater's hooks of the root component.
//
// use_on_boot decides, once per process, between boot mode (any command-line argument) and a
// normal start, and in boot mode serves the mode the arguments name and quits. The root
// component calls it first on every render with a copy of BootArgs; when it answers true the
// root renders only a placeholder and calls no other hook.
//
// use_initiate_updater is called in normal mode only, after use_on_boot answered false. It
// starts the start-up task once: probe and hand over a staged build, then watch responses for
// an advertised version and ask the service once for its latest release.
//
// Both are hooks: they take their capabilities from the root contexts and must be called in
// the same place of the render on every render.
#pragma once

#include "core/boot_args.h"

namespace updater {

bool use_on_boot(core::BootArgs args);

void use_initiate_updater();

}  // namespace updater
