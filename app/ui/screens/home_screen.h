// HomeScreen: the signed-in screen in the "home" window. For now an empty view that fills
// the window.
#pragma once

#include "lib/reactive/node.h"

namespace app {

reactive::Node HomeScreen();

}  // namespace app
