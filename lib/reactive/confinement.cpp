/*
 * Keeps a process-wide registry of live confining locks and, for each thread, a stack of the locks
 * that thread holds, and decides from the two whether reactive state may be touched.
 * register_lock() and unregister_lock() update the registry under its mutex, while enter() and
 * leave() push and remove entries on the calling thread's stack without locking. allowed(Owner&)
 * ties an Owner to a lock lazily, with a compare-exchange so that racing threads agree on one
 * lock. Both violation reporters print to stderr and abort.
 */
#include "lib/reactive/confinement.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <vector>

namespace reactive::confinement {

namespace {
// Set by enforce() and never cleared here, so relaxed ordering is enough for a one-way flag.
std::atomic<bool> enforced{false};

// The locks alive in the process. Leaked: threads that outlive main may still check.
struct Registry {
  // Guards the fields below.
  std::mutex mutex;
  LockId last = 0;
  std::vector<LockId> live;
};
Registry& registry() {
  // Allocated with new and never deleted, so no destructor runs at exit.
  static Registry* const instance = new Registry;
  return *instance;
}

bool is_live(LockId lock) {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  return std::find(r.live.begin(), r.live.end(), lock) != r.live.end();
}

// The locks the calling thread holds, innermost last.
std::vector<LockId>& held() {
  thread_local std::vector<LockId> locks;
  return locks;
}

bool holds(LockId lock) {
  const std::vector<LockId>& locks = held();
  return std::find(locks.begin(), locks.end(), lock) != locks.end();
}
}  // namespace

void enforce() { enforced.store(true, std::memory_order_relaxed); }

LockId register_lock() {
  enforce();
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  // Pre-increment makes the first identity 1, which keeps 0 free to mean no lock.
  r.live.push_back(++r.last);
  return r.last;
}

void unregister_lock(LockId lock) {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  // Erases every copy of `lock`; an identity that is not registered leaves the list unchanged.
  r.live.erase(std::remove(r.live.begin(), r.live.end(), lock), r.live.end());
}

void enter(LockId lock) { held().push_back(lock); }

void leave(LockId lock) {
  std::vector<LockId>& locks = held();
  // The search runs from the back so that a lock entered twice loses its innermost entry;
  // std::next(it).base() is the forward iterator to that same element. Leaving a lock that is not
  // held does nothing.
  const auto it = std::find(locks.rbegin(), locks.rend(), lock);
  if (it != locks.rend()) locks.erase(std::next(it).base());
}

Owner::Owner() {
#ifndef NDEBUG
  // In builds without assertions lock_ stays 0, so the first allowed(owner) claims it.
  if (!held().empty()) lock_.store(held().back(), std::memory_order_relaxed);
#endif
}

bool allowed() { return !held().empty() || !enforced.load(std::memory_order_relaxed); }

bool allowed(Owner& owner) {
  if (!enforced.load(std::memory_order_relaxed)) return true;
  const std::vector<LockId>& locks = held();
  if (locks.empty()) return false;
  // Acquire pairs with the acq_rel exchange below, so a thread sees the claim another thread made.
  LockId current = owner.lock_.load(std::memory_order_acquire);
  while (true) {
    if (holds(current)) return true;
    // A live lock that this thread does not hold owns the state. A 0 or unregistered lock is free
    // and falls through to be claimed.
    if (current != 0 && is_live(current)) return false;
    // Free, or its lock is gone: the innermost lock held takes it.
    if (owner.lock_.compare_exchange_weak(current, locks.back(), std::memory_order_acq_rel)) {
      return true;
    }
  }
}

void detail::violation(const char* operation) {
  std::fprintf(stderr,
               "reactive: %s on a thread that does not hold the application lock; from another "
               "thread, write signals through a reactive::Poster\n",
               operation);
  std::fflush(stderr);
  std::abort();
}

void detail::foreign_lock(const char* operation) {
  std::fprintf(stderr,
               "reactive: %s under an application lock that the signal does not belong to; a "
               "signal belongs to one core's lock at a time (the process-wide ones too), and "
               "another core hands it work through that core's reactive::Poster\n",
               operation);
  std::fflush(stderr);
  std::abort();
}

}  // namespace reactive::confinement
