// The shared state behind an executor: its queue of ready tasks and the list of its unfinished
// tasks. Internal to the library (executor.cpp, runtime.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "lib/async/clock.h"
#include "lib/async/executor.h"
#include "lib/async/waker.h"

namespace async::detail {

class ReadyQueue {
 public:
  // `name` names the executor in the log line of a failed task (empty: unnamed).
  explicit ReadyQueue(Timers* timers = nullptr, std::string name = {})
      : timers_(timers), name_(std::move(name)) {}
  ~ReadyQueue();

  // Set once before the first task runs.
  void set_timers(Timers* timers) { timers_ = timers; }
  // The timers that the polled tasks sleep on; null once closed. The polling thread only.
  Timers* timers() const { return timers_; }
  const std::string& name() const { return name_; }

  // Lists a new cell (whose state is already SCHEDULED) and queues it, under one lock; takes
  // over the caller's reference as the list's. A closed queue drops it at once.
  void submit(TaskCell* cell);
  // Lists a new cell (whose state is still SCHEDULED) without queueing it, and sets a timer on
  // the queue's timers that schedules its first poll once `delay` has passed; takes over the
  // caller's reference as the list's. A closed queue drops it at once; a queue that never had
  // timers stops the process.
  void submit_after(TaskCell* cell, Duration delay);
  // Queues a listed cell that was just marked SCHEDULED; adds the queue's reference.
  void push(TaskCell* cell);
  // Removes a finished cell from the list and drops the list's reference. Any thread.
  void unlist(TaskCell* cell);
  // The polling thread's form of unlist() for a cell that finished in its poll: the cell leaves
  // the list at the polling thread's next flush_finished() or wait_take_all(), so that finishing
  // a task takes no lock of its own. Until then the cell stays listed (and so alive) as a DONE
  // cell, which wakes and cancels ignore.
  void defer_unlist(TaskCell* cell);
  // Removes the cells passed to defer_unlist() from the list. The polling thread only.
  void flush_finished();

  // The next ready cell with the queue's reference, or null.
  TaskCell* try_pop();
  // Flushes the finished cells, waits for ready cells, stop(), interrupt() or the steady-clock
  // `deadline`, then moves every ready cell (each with the queue's reference) into `batch`.
  // Returns false once stopped. The polling thread only.
  bool wait_take_all(std::optional<Instant> deadline, std::deque<TaskCell*>& batch);
  bool stopped() const { return stop_flag_.load(std::memory_order_acquire); }
  // Makes the current or next wait_pop return.
  void interrupt();
  void stop();

  // Lets go of the timers and refuses further tasks, then destroys the future of every
  // unfinished task. No task may be running. Wakes and spawns that the destroyed futures cause
  // are dropped too. Once it returns, the timers may be destroyed.
  void close_and_drop_all();

  void set_outer(const Waker& outer);
  std::size_t ready_count() const;
  std::size_t task_count() const;

 private:
  // Lists a new cell as idle unless the queue is closed; says whether it did.
  bool list_idle(TaskCell* cell);
  // Ends a cell that was never listed as dropped and drops the caller's reference.
  void drop_unlisted(TaskCell* cell);
  // Unlinks one listed cell. Holds mutex_.
  void unlink_locked(TaskCell* cell);
  // Unlinks the chain of deferred cells and returns its head, whose references the caller
  // drops once the lock is released. Holds mutex_.
  TaskCell* unlink_finished_locked();
  static void release_chain(TaskCell* chain);

  // Guards the fields below. Invariants: a cell is in ready_ at most once (its SCHEDULED bit);
  // a cell is listed (head_, the cells' links, listed_count_) from its submit until it finished
  // and was unlisted, or until the queue closed. One lock serves both, so that a spawn takes one
  // lock and the worker one per batch of tasks.
  mutable std::mutex mutex_;
  TaskCell* head_ = nullptr;
  std::size_t listed_count_ = 0;
  std::condition_variable cv_;
  std::deque<TaskCell*> ready_;
  bool closed_ = false;
  bool stop_ = false;
  bool interrupted_ = false;
  std::atomic<bool> stop_flag_{false};  // stop_, readable without the mutex
  Waker outer_;
  // Held by a delayed spawn while it reads the clock through timers_, lists its cell and sets
  // its timer, and by close_and_drop_all() while it lets go of them: a closed queue's timers
  // (a runtime's own, destroyed with it) are never touched again. The polling thread reads
  // timers_ without it, as it does only before the close.
  std::mutex timers_mutex_;
  Timers* timers_;
  bool timers_released_ = false;  // guarded by timers_mutex_
  const std::string name_;
  // Cells that finished in a poll and wait to leave the list, chained through their
  // finished_next_. Touched only by the polling thread (and by close_and_drop_all, once no poll
  // runs): no lock.
  TaskCell* finished_ = nullptr;
};

}  // namespace async::detail
