// Timers: a queue of deadlines on a Clock, and the Sleep future that waits on one.
//
// Each executor that offers timers owns a Timers queue and hands it to the futures it polls
// through Context::timers(): a Runtime's worker fires its due timers and waits for the next
// deadline; block_on does the same on its calling thread; a ManualClock fires the queues built on
// it when it advances. Firing wakes the sleeping tasks, in deadline order, after the queue's lock
// is released; the tasks then run on their own executors.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "lib/async/clock.h"
#include "lib/async/poll.h"
#include "lib/async/waker.h"

namespace async {

namespace detail {
struct TimerQueue;
struct TimerEntry;
}  // namespace detail

// A handle owning one timer queue. Thread-safe: timers may be set, cancelled and fired from any
// thread. Sleep futures may outlive it; they then never fire.
class Timers {
 public:
  // `on_earlier` is woken whenever a newly set timer becomes the earliest deadline, so the
  // thread that waits for the next deadline can shorten its wait.
  explicit Timers(Clock& clock, Waker on_earlier = {});
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  Clock& clock() const { return clock_; }

  // Wakes every timer due at the clock's current time, in deadline order, and returns the
  // earliest deadline still pending.
  std::optional<Instant> fire_due();
  std::optional<Instant> next_deadline() const;
  // The number of timers set and neither fired nor cancelled.
  std::size_t pending() const;
  // Wakes `waker` once the clock reaches `deadline`; at once, on this thread, when it already
  // has. Not cancellable: it holds `waker` until it fires or the queue is destroyed (waking a
  // task that has ended does nothing). Any thread.
  void wake_at(Instant deadline, Waker waker);

 private:
  friend class Sleep;
  // Sets a timer for `waker` at `deadline`, wakes `on_earlier` when it is the new earliest,
  // tells the clock, and fires what is due if the clock has passed `deadline` meanwhile.
  std::shared_ptr<detail::TimerEntry> set(Instant deadline, Waker waker);
  Clock& clock_;
  std::shared_ptr<detail::TimerQueue> queue_;
};

// A future that completes once `duration` has passed, counted from its first poll, on the
// timers of the executor that polls it (a programming error where there are none). Destroying it
// cancels the timer. A handle (move-only).
class [[nodiscard]] Sleep {
 public:
  using Output = void;
  explicit Sleep(Duration duration) : duration_(duration) {}
  Sleep(Sleep&&) noexcept = default;
  Sleep& operator=(Sleep&&) noexcept;
  ~Sleep();

  Poll<void> poll(Context& cx);

 private:
  void cancel();
  Duration duration_;
  std::shared_ptr<detail::TimerEntry> entry_;
};

inline Sleep sleep_for(Duration duration) { return Sleep(duration); }

}  // namespace async
