#include "app/notes/notes_runtime.h"

namespace notes {

core::TimerRuntime& notes_runtime() {
  // Never destroyed: its worker runs until the process ends with _exit.
  static core::TimerRuntime* const runtime = new core::TimerRuntime(kNotesRuntimeName);
  return *runtime;
}

}  // namespace notes
