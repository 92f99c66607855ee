#include "lib/async/executor.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "lib/async/ready_queue.h"
#include "lib/async/timers.h"

namespace async {

namespace detail {

namespace {
// TaskCell::state_ bits.
constexpr std::uint32_t kScheduled = 1;  // queued, or about to be
constexpr std::uint32_t kRunning = 2;    // being polled
constexpr std::uint32_t kNotified = 4;   // woken while being polled
constexpr std::uint32_t kDone = 8;       // the future completed or was destroyed
constexpr std::uint32_t kCancel = 16;    // cancelled while being polled
constexpr std::uint32_t kFailed = 32;    // with kDone: the future threw
constexpr std::uint32_t kDropped = 64;   // with kDone: cancelled, or dropped by a closing queue
constexpr std::uint32_t kSettled = 128;  // with kDone: the future is destroyed; final for joins
constexpr std::uint32_t kJoinWaker = 256;  // join_waker_ is set and the settler must wake it

// One line on standard error for a task that threw.
void report_failure(const std::string& executor, std::exception_ptr error) {
  std::string what = "an exception of unknown type";
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::string line = "async: a task of ";
  line += executor.empty() ? std::string("an executor") : "\"" + executor + "\"";
  line += " failed: ";
  line += what;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}
}  // namespace

TaskCell::TaskCell(std::shared_ptr<ReadyQueue> queue)
    : state_(kScheduled), queue_(std::move(queue)) {}

TaskCell::~TaskCell() { assert(!listed_); }

void TaskCell::wake() {
  std::uint32_t s = state_.load(std::memory_order_acquire);
  while (true) {
    if ((s & kDone) != 0) return;
    if ((s & kRunning) != 0) {
      if ((s & kNotified) != 0) return;
      if (state_.compare_exchange_weak(s, s | kNotified, std::memory_order_acq_rel)) return;
      continue;
    }
    if ((s & kScheduled) != 0) return;
    if (state_.compare_exchange_weak(s, s | kScheduled, std::memory_order_acq_rel)) {
      queue_->push(this);
      return;
    }
  }
}

bool TaskCell::run() noexcept {
  std::uint32_t s = state_.load(std::memory_order_acquire);
  while (true) {
    if ((s & kDone) != 0) return false;  // cancelled while queued
    assert((s & kScheduled) != 0);
    if (state_.compare_exchange_weak(s, (s & ~kScheduled) | kRunning,
                                     std::memory_order_acq_rel)) {
      break;
    }
  }
  {
    const Waker waker = Waker::share(this);
    Context cx(waker, queue_->timers());
    try {
      if (poll_future(cx)) {
        finish(0);
        return true;
      }
    } catch (...) {
      report_failure(queue_->name(), std::current_exception());
      finish(kFailed);
      return true;
    }
  }
  s = state_.load(std::memory_order_acquire);
  while (true) {
    if ((s & kCancel) != 0) {
      finish(kDropped);
      return true;
    }
    if ((s & kNotified) != 0) {
      if (state_.compare_exchange_weak(s, (s & ~(kRunning | kNotified)) | kScheduled,
                                       std::memory_order_acq_rel)) {
        queue_->push(this);
        return true;
      }
      continue;
    }
    if (state_.compare_exchange_weak(s, s & ~kRunning, std::memory_order_acq_rel)) return true;
  }
}

void TaskCell::finish(std::uint32_t end) {
  // Done first, so that wakes caused by destroying the future are ignored.
  if (!joinable_) {
    // Nobody can join: the outcome is final at once.
    state_.store(kDone | kSettled | end, std::memory_order_release);
    drop_future();
  } else {
    // Only the joiner's bit survives; the others lose their meaning once the task is done.
    std::uint32_t s = state_.load(std::memory_order_acquire);
    while (!state_.compare_exchange_weak(s, (s & kJoinWaker) | kDone | end,
                                         std::memory_order_acq_rel)) {
    }
    drop_future();
    settle();
  }
  queue_->defer_unlist(this);
}

bool TaskCell::mark_dropped() {
  std::uint32_t s = state_.load(std::memory_order_acquire);
  while ((s & kDone) == 0) {
    assert((s & kRunning) == 0);
    if (state_.compare_exchange_weak(s, (s & kJoinWaker) | kDone | kDropped,
                                     std::memory_order_acq_rel)) {
      return true;
    }
  }
  return false;
}

void TaskCell::settle() {
  if (!joinable_) return;
  const std::uint32_t s = state_.fetch_or(kSettled, std::memory_order_acq_rel);
  // The joiner no longer touches its waker once it may find the task settled.
  if ((s & kJoinWaker) != 0) join_waker_.wake();
}

std::optional<result::Result<void, JoinError>> TaskCell::poll_join(const Waker& waker) {
  using Outcome = result::Result<void, JoinError>;
  std::uint32_t s = state_.load(std::memory_order_acquire);
  while (true) {
    if ((s & kSettled) != 0) {
      if ((s & kFailed) != 0) return Outcome(result::Err{JoinError::failed});
      if ((s & kDropped) != 0) return Outcome(result::Err{JoinError::cancelled});
      return Outcome();
    }
    if ((s & kJoinWaker) != 0) {
      if (join_waker_.will_wake(waker)) return std::nullopt;
      // Take the waker back from the settler before replacing it.
      if (!state_.compare_exchange_weak(s, s & ~kJoinWaker, std::memory_order_acq_rel)) continue;
      s &= ~kJoinWaker;
    }
    join_waker_ = waker;
    if (state_.compare_exchange_strong(s, s | kJoinWaker, std::memory_order_acq_rel)) {
      return std::nullopt;
    }
    // Settled meanwhile (or another bit moved): look again.
  }
}

void TaskCell::cancel() {
  std::uint32_t s = state_.load(std::memory_order_acquire);
  while (true) {
    if ((s & kDone) != 0) return;
    if ((s & kRunning) != 0) {
      if (state_.compare_exchange_weak(s, s | kCancel, std::memory_order_acq_rel)) return;
      continue;
    }
    if (state_.compare_exchange_weak(s, (s & kJoinWaker) | kDone | kDropped,
                                     std::memory_order_acq_rel)) {
      drop_future();
      settle();
      queue_->unlist(this);
      return;
    }
  }
}

bool TaskCell::finished() const { return (state_.load(std::memory_order_acquire) & kDone) != 0; }

bool TaskCell::failed() const { return (state_.load(std::memory_order_acquire) & kFailed) != 0; }

void submit(const std::shared_ptr<ReadyQueue>& queue, TaskCell* cell) { queue->submit(cell); }

void submit_after(const std::shared_ptr<ReadyQueue>& queue, TaskCell* cell, Duration delay) {
  queue->submit_after(cell, delay);
}

ReadyQueue::~ReadyQueue() {
  // Both lists are emptied by close_and_drop_all() or by the tasks finishing.
  assert(head_ == nullptr && ready_.empty());
}

void ReadyQueue::submit(TaskCell* cell) {
  Waker outer;
  {
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      drop_unlisted(cell);
      return;
    }
    cell->listed_ = true;
    cell->next_ = head_;
    if (head_ != nullptr) head_->prev_ = cell;
    head_ = cell;
    ++listed_count_;
    cell->add_ref();
    ready_.push_back(cell);
    if (!outer_.is_noop()) outer = outer_;
  }
  cv_.notify_one();
  outer.wake();
}

void ReadyQueue::submit_after(TaskCell* cell, Duration delay) {
  {
    std::lock_guard timers_lock(timers_mutex_);
    if (timers_ != nullptr) {
      const Instant deadline = timers_->clock().now() + delay;
      // The timer's reference is taken before the cell is listed: from then on, closing the
      // executor may drop the list's reference on another thread.
      Waker first_poll = Waker::share(cell);
      // Listed and timed under the timers' lock: a close lets go of the timers only after
      // both, and drops the listed cell itself.
      if (list_idle(cell)) {
        timers_->wake_at(deadline, std::move(first_poll));
        return;
      }
    } else if (!timers_released_) {
      std::fputs("async: spawn_after on an executor without timers\n", stderr);
      std::abort();
    }
  }
  // Closed: the future is destroyed here, outside the lock, as a late spawn's is.
  drop_unlisted(cell);
}

bool ReadyQueue::list_idle(TaskCell* cell) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  // Nobody else knows the cell yet; the lock publishes its idle state with its listing.
  cell->state_.store(0, std::memory_order_relaxed);
  cell->listed_ = true;
  cell->next_ = head_;
  if (head_ != nullptr) head_->prev_ = cell;
  head_ = cell;
  ++listed_count_;
  return true;
}

void ReadyQueue::drop_unlisted(TaskCell* cell) {
  cell->state_.store(kDone | kDropped, std::memory_order_release);
  cell->drop_future();
  cell->settle();
  cell->release();
}

void ReadyQueue::push(TaskCell* cell) {
  Waker outer;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // close_and_drop_all() destroys the listed cell's future
    cell->add_ref();
    ready_.push_back(cell);
    if (!outer_.is_noop()) outer = outer_;
  }
  cv_.notify_one();
  outer.wake();
}

void ReadyQueue::unlink_locked(TaskCell* cell) {
  if (cell->prev_ != nullptr) cell->prev_->next_ = cell->next_;
  if (cell->next_ != nullptr) cell->next_->prev_ = cell->prev_;
  if (head_ == cell) head_ = cell->next_;
  cell->prev_ = cell->next_ = nullptr;
  cell->listed_ = false;
  --listed_count_;
}

void ReadyQueue::unlist(TaskCell* cell) {
  {
    std::lock_guard lock(mutex_);
    if (!cell->listed_) return;
    unlink_locked(cell);
  }
  cell->release();
}

void ReadyQueue::defer_unlist(TaskCell* cell) {
  assert(cell->finished_next_ == nullptr);
  cell->finished_next_ = finished_;
  finished_ = cell;
}

TaskCell* ReadyQueue::unlink_finished_locked() {
  TaskCell* chain = std::exchange(finished_, nullptr);
  TaskCell* kept = nullptr;  // the cells whose list reference this flush drops
  while (chain != nullptr) {
    TaskCell* cell = chain;
    chain = std::exchange(cell->finished_next_, nullptr);
    if (!cell->listed_) continue;  // a close already took the list's reference
    unlink_locked(cell);
    cell->finished_next_ = kept;
    kept = cell;
  }
  return kept;
}

void ReadyQueue::release_chain(TaskCell* chain) {
  while (chain != nullptr) {
    TaskCell* cell = chain;
    chain = std::exchange(cell->finished_next_, nullptr);
    cell->release();
  }
}

void ReadyQueue::flush_finished() {
  if (finished_ == nullptr) return;
  TaskCell* chain;
  {
    std::lock_guard lock(mutex_);
    chain = unlink_finished_locked();
  }
  release_chain(chain);
}

TaskCell* ReadyQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (ready_.empty()) return nullptr;
  TaskCell* cell = ready_.front();
  ready_.pop_front();
  return cell;
}

bool ReadyQueue::wait_take_all(std::optional<Instant> deadline, std::deque<TaskCell*>& batch) {
  TaskCell* finished = nullptr;
  std::unique_lock lock(mutex_);
  if (finished_ != nullptr) {
    finished = unlink_finished_locked();
    if (finished != nullptr) {
      // Drop the list's references outside the lock: destroying a cell may run arbitrary code.
      lock.unlock();
      release_chain(finished);
      lock.lock();
    }
  }
  while (ready_.empty() && !stop_ && !interrupted_) {
    if (deadline.has_value()) {
      if (cv_.wait_until(lock, *deadline) == std::cv_status::timeout) break;
    } else {
      cv_.wait(lock);
    }
  }
  interrupted_ = false;
  if (stop_) return false;
  batch.swap(ready_);
  return true;
}

void ReadyQueue::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  cv_.notify_all();
}

void ReadyQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    stop_flag_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

void ReadyQueue::close_and_drop_all() {
  std::vector<TaskCell*> listed;
  std::deque<TaskCell*> queued;
  Waker outer;
  {
    // Waits for a delayed spawn in progress; later ones find no timers and drop their task.
    std::lock_guard timers_lock(timers_mutex_);
    timers_ = nullptr;
    timers_released_ = true;
  }
  // Cells still waiting in the finished chain are listed, so the walk below takes them too.
  for (TaskCell* cell = std::exchange(finished_, nullptr); cell != nullptr;) {
    cell = std::exchange(cell->finished_next_, nullptr);
  }
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (TaskCell* cell = head_; cell != nullptr;) {
      TaskCell* next = cell->next_;
      cell->prev_ = cell->next_ = nullptr;
      cell->listed_ = false;
      listed.push_back(cell);  // keeps the list's reference
      cell = next;
    }
    head_ = nullptr;
    listed_count_ = 0;
    queued.swap(ready_);
    outer = std::move(outer_);
  }
  for (TaskCell* cell : listed) {
    // A running cell here would mean the executor is dropped while polling (asserted).
    if (cell->mark_dropped()) {
      cell->drop_future();
      cell->settle();
    }
  }
  for (TaskCell* cell : listed) cell->release();
  for (TaskCell* cell : queued) cell->release();
}

void ReadyQueue::set_outer(const Waker& outer) {
  Waker old;
  std::lock_guard lock(mutex_);
  old = std::exchange(outer_, outer);
}

std::size_t ReadyQueue::ready_count() const {
  std::lock_guard lock(mutex_);
  return ready_.size();
}

std::size_t ReadyQueue::task_count() const {
  std::lock_guard lock(mutex_);
  return listed_count_;
}

}  // namespace detail

TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept {
  if (this != &other) {
    cancel();
    cell_ = std::exchange(other.cell_, nullptr);
  }
  return *this;
}

void TaskHandle::cancel() {
  if (cell_ == nullptr) return;
  detail::TaskCell* cell = std::exchange(cell_, nullptr);
  cell->cancel();
  cell->release();
}

void TaskHandle::detach() {
  if (cell_ != nullptr) std::exchange(cell_, nullptr)->release();
}

bool TaskHandle::finished() const { return cell_ == nullptr || cell_->finished(); }

bool TaskHandle::failed() const { return cell_ != nullptr && cell_->failed(); }

Join TaskHandle::join() && { return Join(std::move(*this)); }

Poll<Join::Output> Join::poll(Context& cx) {
  if (handle_.cell_ == nullptr) return Output(result::Err{JoinError::cancelled});
  std::optional<Output> outcome = handle_.cell_->poll_join(cx.waker());
  if (!outcome.has_value()) return Pending{};
  return std::move(*outcome);
}

PolledExecutor::PolledExecutor(Timers* timers)
    : queue_(std::make_shared<detail::ReadyQueue>(timers)) {}

PolledExecutor::~PolledExecutor() { queue_->close_and_drop_all(); }

bool PolledExecutor::poll_ready(const Waker& outer) {
  queue_->set_outer(outer);
  bool ran = false;
  for (std::size_t n = queue_->ready_count(); n > 0; --n) {
    detail::TaskCell* cell = queue_->try_pop();
    if (cell == nullptr) break;
    ran = cell->run() || ran;
    cell->release();
  }
  queue_->flush_finished();
  return ran;
}

bool PolledExecutor::has_ready() const { return queue_->ready_count() > 0; }

std::size_t PolledExecutor::task_count() const { return queue_->task_count(); }

}  // namespace async
