#include "app/notes/notes_runtime.h"

#include <string>

#include "core/capabilities/fatal.h"

namespace notes {

const async::Runtime& notes_runtime() {
  // Never destroyed: its worker runs until the process ends with _exit. A function-local
  // static is built once, and concurrent first uses wait for it.
  static const async::Runtime* const runtime = [] {
    auto built = async::Runtime::create(kNotesRuntimeName);
    if (!built.ok()) {
      core::fatal(std::string("building the \"") + kNotesRuntimeName +
                  "\" runtime failed: " + std::string(async::to_string(built.error())));
    }
    return new async::Runtime(std::move(built).value());
  }();
  return *runtime;
}

}  // namespace notes
