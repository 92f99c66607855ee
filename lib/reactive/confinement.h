// Confinement: the component runtime, its signals and their subscriber lists belong to whoever
// holds one lock (the core's application lock); nothing in them is thread-safe.
//
// The owner of that lock marks, per thread, when it holds it (enter()/leave(), usually from
// the lock's own lock()/unlock()) and declares the rule in force with enforce(), once. From then
// on, in builds with assertions, reading or writing a signal on a thread that does not hold the
// lock stops the process with a message naming the operation. Without enforce() (the library's
// own tests, single-threaded tools) nothing is checked.
//
// Code on another thread (a runtime's worker, a capability thread) writes a signal through a
// Poster (poster.h), which hands the write to the lock holder.
#pragma once

namespace reactive::confinement {

// Puts the rule in force for the rest of the process. Any thread; idempotent.
void enforce();
// The calling thread acquired / released the confining lock. Nested holds are counted.
void enter();
void leave();
// Whether the calling thread may touch reactive state: it holds the lock, or nothing is
// enforced.
bool allowed();

namespace detail {
[[noreturn]] void violation(const char* operation);
}

// Stops the process when the calling thread may not touch reactive state. Compiled out without
// assertions.
inline void check([[maybe_unused]] const char* operation) {
#ifndef NDEBUG
  if (!allowed()) detail::violation(operation);
#endif
}

}  // namespace reactive::confinement
