// LoginInputScreen: the manual code entry screen ("login-input"). The typed text lives in
// UIState.code_input (kept after "back" and after a failed login, cleared after a successful
// one: it is a whole account secret). "Login" drops the spaces, tabs and line breaks before and
// after the text (a pasted code often carries them) and accepts exactly 64 lowercase hex digits;
// anything else shows the invalid-code alert.
//
// `input_login_in_flight` guards against a second login while one runs; it is cleared when
// the login task ends, and also when the screen goes away while the task still runs.
#pragma once

#include "lib/reactive/node.h"

namespace app {

inline constexpr char kInvalidCodeMessage[] = "Session must be 64 lowercase hex characters.";

reactive::Node LoginInputScreen();

}  // namespace app
