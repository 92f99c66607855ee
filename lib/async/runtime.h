// Runtime: a named executor with one worker thread and its own timers.
//
// The worker runs ready tasks one at a time, fires due timers, and sleeps until the next ready
// task or timer deadline. Tasks are spawned detached from any thread and resumed only on the
// worker. A task that blocks holds up the others of its runtime, and nothing else; a task that
// throws is logged and ends, and the runtime goes on (executor.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/async/clock.h"
#include "lib/async/executor.h"
#include "lib/async/future.h"
#include "lib/async/timers.h"
#include "lib/result/result.h"

namespace async {

enum class RuntimeError { thread_start_failed };

constexpr std::string_view to_string(RuntimeError e) {
  switch (e) {
    case RuntimeError::thread_start_failed:
      return "the worker thread could not be started";
  }
  return "unknown runtime error";
}

namespace detail {
class RuntimeCore;
}

// A handle owning the runtime (move-only). Destroying it shuts the runtime down. Process-wide
// runtimes are never destroyed: the process ends with _exit while their worker still runs.
class Runtime {
 public:
  // Starts the worker thread, named `name` (Linux keeps the first 15 bytes). Timers read `clock`,
  // which must outlive the runtime.
  static result::Result<Runtime, RuntimeError> create(std::string name,
                                                      Clock& clock = steady_clock());

  Runtime(Runtime&&) noexcept;
  Runtime& operator=(Runtime&&) noexcept;
  ~Runtime();

  // Runs `future` to its end as a detached task. Any thread; after shutdown the future is
  // destroyed unpolled.
  template <Future F>
  void spawn(F future) const {
    const std::shared_ptr<detail::ReadyQueue>& queue = ready_queue();
    detail::submit(queue, detail::new_cell(std::move(future), queue));
  }
  // spawn() that keeps the task's handle: destroying the handle cancels the task, detach() lets
  // it run on, and join() lets any thread or task wait for its end and learn whether it failed.
  template <Future F>
  TaskHandle spawn_with_handle(F future) const {
    const std::shared_ptr<detail::ReadyQueue>& queue = ready_queue();
    auto* cell = detail::new_cell(std::move(future), queue);
    return TaskHandle(detail::submit_with_handle(queue, cell));
  }
  // A copyable handle that spawns on this runtime; it stays safe to use after shutdown.
  Spawner spawner() const;
  Timers& timers() const;
  const std::string& name() const;

  // Stops the worker after the task it is running, joins it, then destroys every unfinished
  // task. Idempotent. Must not be called from the runtime's own worker. For tests and tools.
  void shutdown();

 private:
  explicit Runtime(std::unique_ptr<detail::RuntimeCore> core);
  // The worker's queue; spawn() uses it directly rather than through a Spawner, which would
  // copy the shared pointer (two atomic updates on a line the worker also touches) per task.
  const std::shared_ptr<detail::ReadyQueue>& ready_queue() const;
  std::unique_ptr<detail::RuntimeCore> core_;
};

}  // namespace async
