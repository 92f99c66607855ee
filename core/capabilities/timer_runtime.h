// TimerRuntime: a single-worker runtime with timers, built on its first use. The timer runtime
// (the update check, the scan screen's delayed reset of its message) is one; the notes engine
// builds its own with another name.
//
// One worker thread, named after the runtime, runs every task of the runtime one at a time; a
// task that blocks (an inline capability call that downloads a file) holds up the others, but
// not the UI loop. Tasks here do not hold the application lock: to change what the user sees
// they hand their signal writes to the UI loop through the component runtime's poster
// (reactive::Poster, signal.h), captured where the task was spawned; a signal touched directly
// from here stops the process in assertion builds.
//
// A spawned task's own failure stays inside it: the exception is logged and the task ends; the
// runtime and its other tasks go on.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "lib/async/clock.h"
#include "lib/async/executor.h"
#include "lib/async/future.h"
#include "lib/async/runtime.h"

namespace core {

inline constexpr const char* kTimerRuntimeName = "velmorant-timer";

// A runtime that is built on its first use, from any thread: concurrent first uses wait for
// the one build, later uses take it. Building failure is fatal. The process-wide instance
// (timer_runtime()) is never shut down; a local one (a test's, or a Core's own) shuts its
// runtime down when it is destroyed, which must not happen on its own worker.
class TimerRuntime {
 public:
  // `name` names the worker thread (Linux keeps its first 15 bytes) and the fatal message of a
  // failed build. Timers read `clock` (a manual clock in tests), which must outlive the runtime.
  explicit TimerRuntime(std::string name = kTimerRuntimeName,
                        async::Clock& clock = async::steady_clock())
      : name_(std::move(name)), clock_(clock) {}
  explicit TimerRuntime(async::Clock& clock) : TimerRuntime(kTimerRuntimeName, clock) {}
  TimerRuntime(const TimerRuntime&) = delete;
  TimerRuntime& operator=(const TimerRuntime&) = delete;

  const async::Runtime& get();

  // Runs `future` to its end as a detached task on the worker; the caller keeps nothing.
  template <async::Future F>
  void spawn(F future) {
    get().spawn(std::move(future));
  }
  // A copyable handle that spawns on this runtime (building it now).
  async::Spawner spawner() { return get().spawner(); }

  const std::string& name() const { return name_; }
  async::Clock& clock() const { return clock_; }

 private:
  const std::string name_;
  async::Clock& clock_;
  std::once_flag built_;
  std::optional<async::Runtime> runtime_;  // set once, under built_
};

// The process-wide timer runtime, "velmorant-timer" on the steady clock.
TimerRuntime& timer_runtime();

// The timer runtime of the component tree this runs in (a render, a listener or a component
// task): the one its Core was built with, a root context. Application code reaches the timer
// runtime only through this, so a test's private Core brings its own, on a manual clock.
// Outside a component tree, or in a tree without that context, the process-wide one.
TimerRuntime& current_timer_runtime();

}  // namespace core
