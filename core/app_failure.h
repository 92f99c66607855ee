// What happens when work on the application state fails: a listener, a component task or a
// render that throws leaves the tree and the renderer half-changed, with nobody able to tell
// what they hold. Like a lock left poisoned by a failed holder, that ends the process.
#pragma once

#include <exception>
#include <string>

#include "core/capabilities/fatal.h"

namespace core {

// Runs `fn`; an exception escaping it is fatal.
template <class Fn>
void guard_app_state(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    fatal(std::string("application lock poisoned: ") + e.what());
  } catch (...) {
    fatal("application lock poisoned");
  }
}

}  // namespace core
