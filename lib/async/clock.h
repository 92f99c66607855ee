// Clocks: where timers read the time.
//
// Instants are steady-clock time points whatever the clock, so a deadline computed from any
// Clock can be compared with another from the same clock. SteadyClock is the real one;
// ManualClock is for tests: its time moves only when advance() is called, and advance() fires
// the timers that became due, so no test ever sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace async {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Timers;
class Sleep;

// The time source of a Timers queue. Implementations are thread-safe.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // True when time moves only by explicit calls: whoever waits for timers then waits for a
  // wake-up instead of a deadline, and the clock itself fires due timers as it moves.
  virtual bool is_manual() const = 0;

 private:
  friend class Timers;
  friend class Sleep;
  // A Timers queue on this clock was created, destroyed, or changed its set of timers.
  virtual void attach(Timers*) {}
  virtual void detach(Timers*) {}
  virtual void timers_changed() {}
};

// The process-wide steady clock.
Clock& steady_clock();

// A clock for tests. Thread-safe: a test thread may advance it while a runtime's worker reads
// it. Must outlive every Timers queue built on it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Instant start = Instant{}) : now_ns_(start.time_since_epoch().count()) {}
  ~ManualClock() override;

  Instant now() const override;
  bool is_manual() const override { return true; }

  // Moves the time forward by `by` and fires every timer now due on every queue of this clock:
  // within a queue, in deadline order (equal deadlines in the order they were set). Timers set
  // by the woken tasks afterwards count from the new time. Not to be called from a waker.
  void advance(Duration by);

  // Blocks until at least `count` timers are pending on this clock's queues, or until `bound` of
  // real time has passed: lets a test know that a task on another thread has reached its sleep
  // before it advances the time. False at the bound, so that a test fails there instead of
  // hanging until its time-out.
  [[nodiscard]] bool wait_for_timers(std::size_t count,
                                     std::chrono::milliseconds bound = std::chrono::seconds(10));

 private:
  void attach(Timers* timers) override;
  void detach(Timers* timers) override;
  void timers_changed() override;
  std::size_t pending_locked() const;

  // The time, readable without the mutex (timers read it while advance() holds the mutex).
  std::atomic<Instant::rep> now_ns_;
  // Guards queues_ and serialises advance(); held while advance() fires timers, so a queue
  // cannot be destroyed under it. Lock order: this mutex, then a queue's own.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Timers*> queues_;
};

}  // namespace async
