#include "lib/reactive/confinement.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace reactive::confinement {

namespace {
std::atomic<bool> enforced{false};

int& held_count() {
  thread_local int held = 0;
  return held;
}
}  // namespace

void enforce() { enforced.store(true, std::memory_order_relaxed); }

void enter() { ++held_count(); }

void leave() { --held_count(); }

bool allowed() { return held_count() > 0 || !enforced.load(std::memory_order_relaxed); }

void detail::violation(const char* operation) {
  std::fprintf(stderr,
               "reactive: %s on a thread that does not hold the application lock; from another "
               "thread, write signals through a reactive::Poster\n",
               operation);
  std::fflush(stderr);
  std::abort();
}

}  // namespace reactive::confinement
