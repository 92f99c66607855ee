// The root of the program's component tree: the application's root component. Declared
// here for the entry points; the application defines it (core/testing has an empty one for
// the core's own tests).
#pragma once

#include "lib/reactive/node.h"

namespace core {

reactive::Node application_root();

}  // namespace core
