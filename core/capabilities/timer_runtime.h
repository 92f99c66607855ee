// The timer runtime: the one process-wide runtime for work that must run outside the component
// runtime and the application lock, with timers (the update check, the scan screen's delayed
// reset of its message). The notes engine has a runtime of its own.
//
// One worker thread, named "velmorant-timer", runs every task of the runtime one at a time; a
// task that blocks (an inline capability call that downloads a file) holds up the others, but
// not the UI loop. Tasks here do not hold the application lock; they change what the user sees
// by writing signals.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "lib/async/clock.h"
#include "lib/async/future.h"
#include "lib/async/runtime.h"

namespace core {

// A runtime that is built on its first use, from any thread: concurrent first uses wait for
// the one build, later uses take it. Building failure is fatal. The process-wide instance
// (timer_runtime()) is never shut down; a local one, for tests, shuts its runtime down when it
// is destroyed.
class TimerRuntime {
 public:
  // Timers read `clock` (a manual clock in tests), which must outlive the runtime.
  explicit TimerRuntime(async::Clock& clock = async::steady_clock()) : clock_(clock) {}
  TimerRuntime(const TimerRuntime&) = delete;
  TimerRuntime& operator=(const TimerRuntime&) = delete;

  const async::Runtime& get();

  // Runs `future` to its end as a detached task on the worker; the caller keeps nothing.
  template <async::Future F>
  void spawn(F future) {
    get().spawn(std::move(future));
  }

 private:
  async::Clock& clock_;
  std::once_flag built_;
  std::optional<async::Runtime> runtime_;  // set once, under built_
};

// The process-wide timer runtime, on the steady clock.
TimerRuntime& timer_runtime();

}  // namespace core
