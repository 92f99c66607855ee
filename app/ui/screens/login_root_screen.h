// LoginRootScreen: the first screen a signed-out user sees ("login-entry"). "Login" leads to
// the scan screen; "Start with new session" makes a new session on this device and goes home.
//
// `signup_in_flight` guards against a second new session while one runs; it is cleared when
// the task ends, and also when the screen goes away while the task still waits (the task ends
// with the screen), so a later visit never finds it stuck.
#pragma once

#include "lib/reactive/node.h"

namespace app {

reactive::Node LoginRootScreen();

}  // namespace app
