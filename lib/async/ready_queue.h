// The shared state behind an executor: its queue of ready tasks and the list of its unfinished
// tasks. Internal to the library (executor.cpp, runtime.cpp).
#pragma once

#include <atomic>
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
  // Waits for ready cells, stop(), interrupt() or the steady-clock `deadline`, then moves every
  // ready cell (each with the queue's reference) into `batch`. Returns false once stopped.
  bool wait_take_all(std::optional<Instant> deadline, std::deque<TaskCell*>& batch);
  bool stopped() const { return stop_flag_.load(std::memory_order_acquire); }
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
  // Guards the list of unfinished tasks (head_, the cells' links, listed_count_) and
  // list_closed_. Invariant: a cell is listed exactly while it is unfinished and the queue is
  // open. Taken before mutex_ when both are held. Kept apart from mutex_ so that finishing tasks
  // on the worker does not contend with wakes and spawns on the ready queue.
  mutable std::mutex list_mutex_;
  TaskCell* head_ = nullptr;
  std::size_t listed_count_ = 0;
  bool list_closed_ = false;
  // Guards the fields below. Invariant: a cell is in ready_ at most once (its SCHEDULED bit).
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<TaskCell*> ready_;
  bool closed_ = false;
  bool stop_ = false;
  bool interrupted_ = false;
  std::atomic<bool> stop_flag_{false};  // stop_, readable without the mutex
  Waker outer_;
  Timers* timers_;
};

}  // namespace async::detail
