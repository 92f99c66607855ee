// Executors: where tasks live and are polled.
//
// A spawned future becomes a task owned by its executor. Waking a task schedules it on that
// executor's queue of ready tasks; the executor's own thread polls it later. A task woken any
// number of times before its poll is polled once; a wake that arrives during its poll makes it
// run again after that poll; a wake after it finished (or was cancelled) does nothing.
//
// Two executors share this machinery: Runtime (runtime.h), whose worker thread polls its tasks,
// and PolledExecutor, which someone else polls from their own loop.
//
// A task's own failure stays inside it: an exception that escapes a spawned future is logged
// on standard error ("async: a task of <executor> failed: <what>"), and the task ends as
// failed (its TaskHandle says so); the executor and its other tasks go on. (The component
// runtime's tasks are not spawned here: they run under the application lock, where a failure
// is fatal.)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "lib/async/block_pool.h"
#include "lib/async/future.h"
#include "lib/async/waker.h"

namespace async {

namespace detail {

class ReadyQueue;

// One spawned task: its future, its scheduling state and its place among its executor's tasks.
// The cell is the Wakeable behind the task's wakers; the executor holds one reference while the
// task is listed (unfinished; a task that finished in a poll stays listed until its executor's
// next batch) and one more while it is queued.
class TaskCell : public Wakeable {
 public:
  void wake() override;
  // Polls the future once, unless it was cancelled while queued; returns whether it polled.
  // Only the executor's polling thread calls it, for a cell it popped from the ready queue.
  // An exception escaping the future is logged and ends the task as failed.
  bool run() noexcept;
  // Destroys the future unless it is done; if the task is being polled right now, the poller
  // destroys it when the poll returns. Any thread.
  void cancel();
  bool finished() const;
  // Whether the task ended by an exception.
  bool failed() const;

  // Cells are usually made on a spawning thread and freed on the worker: recycled memory.
  static void* operator new(std::size_t size) { return pool_allocate(size); }
  static void operator delete(void* p, std::size_t size) noexcept { pool_deallocate(p, size); }

 protected:
  explicit TaskCell(std::shared_ptr<ReadyQueue> queue);
  ~TaskCell() override;
  // Polls the future; true when it completed.
  virtual bool poll_future(Context& cx) = 0;
  virtual void drop_future() = 0;

 private:
  friend class ReadyQueue;
  // Marks the task done (and failed, when `failed`), destroys its future and unlists it.
  void finish(bool failed = false);

  std::atomic<std::uint32_t> state_{0};
  std::shared_ptr<ReadyQueue> queue_;
  // Links in the queue's list of unfinished tasks; guarded by the queue's mutex.
  TaskCell* prev_ = nullptr;
  TaskCell* next_ = nullptr;
  bool listed_ = false;
  // The next cell in the queue's chain of cells that finished in a poll and wait to be
  // unlisted; touched only by the polling thread.
  TaskCell* finished_next_ = nullptr;
};

template <Future F>
class TaskCellImpl final : public TaskCell {
  static_assert(alignof(F) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "an over-aligned future cannot be spawned");

 public:
  TaskCellImpl(F future, std::shared_ptr<ReadyQueue> queue)
      : TaskCell(std::move(queue)), future_(std::move(future)) {}

 protected:
  bool poll_future(Context& cx) override { return future_->poll(cx).ready(); }
  void drop_future() override { future_.reset(); }

 private:
  std::optional<F> future_;
};

// Lists the cell among the queue's tasks and schedules its first poll; a closed queue drops it.
// Takes over the caller's reference.
void submit(const std::shared_ptr<ReadyQueue>& queue, TaskCell* cell);

template <Future F>
TaskCell* new_cell(F future, const std::shared_ptr<ReadyQueue>& queue) {
  return new TaskCellImpl<F>(std::move(future), queue);
}

}  // namespace detail

// A handle to one task of a PolledExecutor. Move-only. Destroying it (or cancel()) cancels the
// task: its future is destroyed at once, or right after the poll in progress. detach() lets the
// task run on with no handle.
class [[nodiscard]] TaskHandle {
 public:
  TaskHandle() = default;
  TaskHandle(TaskHandle&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  TaskHandle& operator=(TaskHandle&& other) noexcept;
  ~TaskHandle() { cancel(); }

  void cancel();
  void detach();
  // Whether the task completed, failed or was cancelled (true for an empty handle).
  bool finished() const;
  // Whether the task ended by an exception (false for an empty handle).
  bool failed() const;

 private:
  friend class PolledExecutor;
  explicit TaskHandle(detail::TaskCell* cell) : cell_(cell) {}
  detail::TaskCell* cell_ = nullptr;  // one reference
};

// A copyable, thread-safe handle that spawns detached tasks on one executor. Spawning after the
// executor is gone silently drops the future (destroying it on the calling thread).
class Spawner {
 public:
  explicit Spawner(std::shared_ptr<detail::ReadyQueue> queue) : queue_(std::move(queue)) {}

  template <Future F>
  void spawn(F future) const {
    detail::submit(queue_, detail::new_cell(std::move(future), queue_));
  }

 private:
  std::shared_ptr<detail::ReadyQueue> queue_;
};

// An executor that its owner polls from its own loop. The owner calls poll_ready() whenever the
// outer waker it passed was woken; between calls the executor runs nothing. Spawning and waking
// are thread-safe; poll_ready() is called by one thread at a time (for the component runtime:
// under the application lock). Destroying the executor destroys every unfinished task.
class PolledExecutor {
 public:
  // `timers` (optional, must outlive the executor's tasks) serves the sleeps of its tasks.
  explicit PolledExecutor(Timers* timers = nullptr);
  ~PolledExecutor();
  PolledExecutor(const PolledExecutor&) = delete;
  PolledExecutor& operator=(const PolledExecutor&) = delete;

  template <Future F>
  TaskHandle spawn(F future) {
    auto* cell = detail::new_cell(std::move(future), queue_);
    cell->add_ref();  // the handle's reference
    detail::submit(queue_, cell);
    return TaskHandle(cell);
  }
  Spawner spawner() const { return Spawner(queue_); }

  // Polls once each task that was ready when the call began, in the order they became ready,
  // and returns whether any ran. From now on `outer` is woken whenever a task of this executor
  // becomes ready (also during this call: such a task waits for the next call).
  bool poll_ready(const Waker& outer);
  // Whether some task waits for a poll.
  bool has_ready() const;
  // The number of unfinished tasks. A task that finishes inside poll_ready() leaves the count
  // when that call returns.
  std::size_t task_count() const;

 private:
  std::shared_ptr<detail::ReadyQueue> queue_;
};

}  // namespace async
