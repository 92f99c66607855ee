/*
 * Provides the process-wide steady clock and the ManualClock for tests. ManualClock keeps its time
 * as an atomic tick count that advance() raises under a mutex before firing each attached Timers
 * queue. Queues register through attach and detach, and timers_changed wakes wait_for_timers so it
 * can recount the pending timers.
 */
#include "lib/async/clock.h"

#include <algorithm>
#include <cassert>

#include "lib/async/timers.h"

namespace async {

namespace {
class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  bool is_manual() const override { return false; }
};
}  // namespace

Clock& steady_clock() {
  // Never destroyed: runtimes' workers may read it while the process exits.
  static SteadyClock* const clock = new SteadyClock();
  return *clock;
}

ManualClock::~ManualClock() { assert(queues_.empty() && "a timer queue outlived its clock"); }

Instant ManualClock::now() const {
  // The acquire load pairs with the acq_rel add in advance(), so a reader sees the new time
  // without taking the mutex.
  return Instant(Instant::duration(now_ns_.load(std::memory_order_acquire)));
}

void ManualClock::advance(Duration by) {
  std::lock_guard lock(mutex_);
  now_ns_.fetch_add(std::chrono::duration_cast<Instant::duration>(by).count(),
                    std::memory_order_acq_rel);
  // Firing under the mutex keeps each queue attached until its due timers have run.
  for (Timers* queue : queues_) queue->fire_due();
}

bool ManualClock::wait_for_timers(std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // The predicate is rechecked after each notify; false means `bound` passed with fewer than
  // `count` timers pending.
  return changed_.wait_for(lock, bound, [&] { return pending_locked() >= count; });
}

std::size_t ManualClock::pending_locked() const {
  std::size_t total = 0;
  for (const Timers* queue : queues_) total += queue->pending();
  return total;
}

void ManualClock::attach(Timers* timers) {
  std::lock_guard lock(mutex_);
  queues_.push_back(timers);
}

void ManualClock::detach(Timers* timers) {
  std::lock_guard lock(mutex_);
  queues_.erase(std::remove(queues_.begin(), queues_.end(), timers), queues_.end());
}

void ManualClock::timers_changed() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

}  // namespace async
