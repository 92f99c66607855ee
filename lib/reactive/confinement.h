// Confinement: the component runtime, its signals and their subscriber lists belong to whoever
// holds one lock (the core's application lock); nothing in them is thread-safe.
//
// Each such lock registers itself (register_lock(), which also puts the rule in force) and
// marks, per thread, when it is held (enter()/leave(), usually from the lock's own
// lock()/unlock()); the rule may also be put in force alone with enforce(). From then on, in
// builds with assertions, reading or writing a signal stops the process with a message naming
// the operation when the calling thread holds no such lock, or holds only others than the one
// the signal belongs to. Without it (the library's own tests, single-threaded tools) nothing is
// checked.
//
// Which lock a signal belongs to: the one its making thread held (a signal made in a render
// belongs to that tree's lock), else the first one under which it is touched. It keeps that
// lock until the lock is destroyed; the next lock to touch it then takes it. So a process-wide
// signal belongs to one core at a time: the first core whose lock touches it, until that core
// is gone. The program has one core; tests that make several one after another hand them over,
// and two live cores that both touch one stop the process, as they would race on it (and on
// the subscriber lists of each other's trees, which its writes notify).
//
// Code on another thread (a runtime's worker, a capability thread) writes a signal through a
// Poster (poster.h), which hands the write to the lock holder.
#pragma once

#include <atomic>
#include <cstdint>

namespace reactive::confinement {

// A confining lock's identity: never reused within a process; 0 names no lock.
using LockId = std::uint64_t;

// Puts the rule in force for the rest of the process. Any thread; idempotent.
void enforce();
// Puts the rule in force and returns a new lock's identity; unregister_lock() when the lock is
// destroyed, which frees what it owned. Any thread.
LockId register_lock();
void unregister_lock(LockId lock);
// The calling thread acquired / released the lock `lock`. Several different locks may be held
// at once.
void enter(LockId lock);
void leave(LockId lock);

// The lock a piece of reactive state belongs to (see above). Thread-safe.
class Owner {
 public:
  // Belongs to the innermost lock the calling thread holds, if any (checked builds only).
  Owner();
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

 private:
  friend bool allowed(Owner& owner);
  std::atomic<LockId> lock_{0};
};

// Whether the calling thread may touch reactive state: it holds a confining lock, or nothing
// is enforced.
bool allowed();
// allowed(), and the lock that `owner` belongs to is among those the thread holds; a state
// that belongs to no live lock is taken by the innermost one held.
bool allowed(Owner& owner);

namespace detail {
[[noreturn]] void violation(const char* operation);
[[noreturn]] void foreign_lock(const char* operation);
}  // namespace detail

// Stops the process when the calling thread may not touch the reactive state that `owner`
// guards. Compiled out without assertions.
inline void check([[maybe_unused]] const char* operation, [[maybe_unused]] Owner& owner) {
#ifndef NDEBUG
  if (!allowed()) detail::violation(operation);
  if (!allowed(owner)) detail::foreign_lock(operation);
#endif
}

}  // namespace reactive::confinement
