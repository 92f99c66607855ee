// LoginScanScreen: the scan screen ("login-scan"): a camera box between two spacers, and the
// buttons "back" (to the entry screen) and "Enter code manually" (to the manual entry screen).
#pragma once

#include "lib/reactive/node.h"

namespace app {

reactive::Node LoginScanScreen();

}  // namespace app
