// The shared state behind an executor: its queue of ready tasks and the list of its unfinished
// tasks. Internal to the library (executor.cpp, runtime.cpp).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "lib/async/clock.h"
#include "lib/async/executor.h"
#include "lib/async/waker.h"

namespace async::detail {

class ReadyQueue {
 public:
  explicit ReadyQueue(Timers* timers = nullptr) : timers_(timers) {}
  ~ReadyQueue();

  // Set once before the first task runs.
  void set_timers(Timers* timers) { timers_ = timers; }
  Timers* timers() const { return timers_; }

  // Lists a new cell (whose state is already SCHEDULED) and queues it; takes over the caller's
  // reference as the list's. A closed queue drops it at once.
  void submit(TaskCell* cell);
  // Queues a listed cell that was just marked SCHEDULED; adds the queue's reference.
  void push(TaskCell* cell);
  // Removes a finished cell from the list and drops the list's reference.
  void unlist(TaskCell* cell);

  // The next ready cell with the queue's reference, or null.
  TaskCell* try_pop();
  struct Wait {
    TaskCell* cell = nullptr;  // with the queue's reference
    bool stopped = false;
  };
  // Waits for a ready cell, stop(), interrupt() or the steady-clock `deadline`.
  Wait wait_pop(std::optional<Instant> deadline);
  // Makes the current or next wait_pop return.
  void interrupt();
  void stop();

  // Refuses further tasks, then destroys the future of every unfinished task. No task may be
  // running. Wakes and spawns that the destroyed futures cause are dropped too.
  void close_and_drop_all();

  void set_outer(const Waker& outer);
  std::size_t ready_count() const;
  std::size_t task_count() const;

 private:
  // Guards every field below. Invariant: a cell is in ready_ at most once (its SCHEDULED bit),
  // and in the list exactly while it is unfinished and the queue is open.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<TaskCell*> ready_;
  TaskCell* head_ = nullptr;
  std::size_t listed_count_ = 0;
  bool closed_ = false;
  bool stop_ = false;
  bool interrupted_ = false;
  Waker outer_;
  Timers* timers_;
};

}  // namespace async::detail
