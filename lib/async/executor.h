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
// failed (its TaskHandle says so, and its join() answers JoinError::failed to whoever waits);
// the executor and its other tasks go on. (The component runtime's tasks are not spawned here:
// they run under the application lock, where a failure is fatal.)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "lib/async/block_pool.h"
#include "lib/async/clock.h"
#include "lib/async/future.h"
#include "lib/async/waker.h"
#include "lib/result/result.h"

namespace async {

// Why a joined task did not complete.
enum class JoinError {
  failed,     // an exception escaped the task's future
  cancelled,  // the task was dropped unfinished (its executor shut down or was destroyed)
};

constexpr std::string_view to_string(JoinError e) {
  switch (e) {
    case JoinError::failed:
      return "the task failed";
    case JoinError::cancelled:
      return "the task was cancelled before it completed";
  }
  return "unknown join error";
}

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
  // The joiner's side: once the task has ended and its future is destroyed, returns how it
  // ended; until then registers `waker` (the newest one wins) to be woken at that moment and
  // returns nothing. One joiner at a time.
  std::optional<result::Result<void, JoinError>> poll_join(const Waker& waker);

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
  friend TaskCell* submit_with_handle(const std::shared_ptr<ReadyQueue>& queue, TaskCell* cell);
  // Marks the task done with `end` (kFailed or kDropped, or 0 when it completed), destroys its
  // future, unlists it and tells its joiner.
  void finish(std::uint32_t end);
  // Marks a task that is neither done nor running as dropped; false when it is done already.
  bool mark_dropped();
  // After the future is destroyed: makes the outcome visible to the joiner and wakes it.
  void settle();

  std::atomic<std::uint32_t> state_{0};
  // The joiner's waker. Written only by the joiner while the kJoinWaker state bit is clear,
  // read only by the thread that settles the task after finding that bit set.
  Waker join_waker_;
  std::shared_ptr<ReadyQueue> queue_;
  // Links in the queue's list of unfinished tasks; guarded by the queue's mutex.
  TaskCell* prev_ = nullptr;
  TaskCell* next_ = nullptr;
  bool listed_ = false;
  // Whether a handle was made for the task, so that someone may join it. Set before the cell is
  // submitted, constant afterwards. A task without one ends with a plain store, as nobody can
  // wait for its end; the joiner's protocol costs two atomic updates per task.
  bool joinable_ = false;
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
// Lists the cell without scheduling it and sets a timer on the queue's timers (a programming
// error where there are none) that schedules its first poll once `delay` has passed. A closed
// queue drops it without touching its timers. Takes over the caller's reference.
void submit_after(const std::shared_ptr<ReadyQueue>& queue, TaskCell* cell, Duration delay);
// submit() that first adds a reference for a handle; returns the cell.
inline TaskCell* submit_with_handle(const std::shared_ptr<ReadyQueue>& queue, TaskCell* cell) {
  cell->joinable_ = true;
  cell->add_ref();
  submit(queue, cell);
  return cell;
}

template <Future F>
TaskCell* new_cell(F future, const std::shared_ptr<ReadyQueue>& queue) {
  return new TaskCellImpl<F>(std::move(future), queue);
}

}  // namespace detail

class Join;

// A handle to one task of a PolledExecutor or Runtime. Move-only. Destroying it (or cancel())
// cancels the task: its future is destroyed at once (on the calling thread), or right after the
// poll in progress. detach() lets the task run on with no handle; join() waits for its end.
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
  // A future of the task's end, which takes over the handle (see Join).
  Join join() &&;

 private:
  friend class PolledExecutor;
  friend class Runtime;
  friend class Join;
  explicit TaskHandle(detail::TaskCell* cell) : cell_(cell) {}
  detail::TaskCell* cell_ = nullptr;  // one reference
};

// The end of one task, as a future: ready once the task has ended and its future is destroyed,
// with success when the task completed, JoinError::failed when an exception escaped it (the
// executor has logged it), JoinError::cancelled when it was dropped unfinished. Awaitable from
// any executor or block_on. A handle: move-only; it owns the TaskHandle, so destroying it before
// the task ends cancels the task. An empty handle's join is ready at once as cancelled.
class [[nodiscard]] Join {
 public:
  using Output = result::Result<void, JoinError>;
  explicit Join(TaskHandle handle) : handle_(std::move(handle)) {}
  Poll<Output> poll(Context& cx);

 private:
  TaskHandle handle_;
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
  // Spawns `future` to be polled first once `delay` has passed on the executor's timers (a
  // programming error where it has none). Until then the task is listed but not scheduled, and
  // the executor is woken now only when the delay ends before every other timer of its: a
  // stream of tasks that each start later than the one before (a debounce per keystroke) does
  // not wake the executor's thread once per task. Like spawn(), after the executor is shut
  // down or gone it drops the future, and reads neither its timers nor its clock.
  template <Future F>
  void spawn_after(Duration delay, F future) const {
    detail::submit_after(queue_, detail::new_cell(std::move(future), queue_), delay);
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
    return TaskHandle(detail::submit_with_handle(queue_, cell));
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
