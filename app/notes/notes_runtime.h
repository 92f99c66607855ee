// The notes runtime: one process-wide worker, "velmorant-notes-engine", with timers on the
// steady clock, built on first use and kept until the process ends. Every background task of
// the notes engine runs on it. A runtime whose thread cannot start is fatal, with a message
// that names it.
#pragma once

#include "core/capabilities/timer_runtime.h"

namespace notes {

inline constexpr const char* kNotesRuntimeName = "velmorant-notes-engine";

// The process-wide notes runtime; concurrent first uses wait for the one build.
core::TimerRuntime& notes_runtime();

}  // namespace notes
