// fatal: the end of the process for the core's unrecoverable errors (a thread that cannot be
// started, a capability thread that ended without its result, a runtime that cannot be built,
// a poisoned lock whose state can no longer be trusted).
#pragma once

#include <string_view>

namespace core {

// Writes "[velmorant] fatal: {message}" to standard error and aborts. Any thread.
[[noreturn]] void fatal(std::string_view message);

}  // namespace core
