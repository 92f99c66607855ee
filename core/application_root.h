// The root of the program's component tree: the application's root component. Until the
// application joins the build it renders nothing (an empty tree: the root container holds one
// placeholder).
#pragma once

#include "lib/reactive/node.h"

namespace core {

reactive::Node application_root();

}  // namespace core
