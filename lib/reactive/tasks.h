// Component tasks: the runtime's own executor, polled from poll_for_work.
//
// Each task has a slot in the runtime's task table and one waker. Waking it (from any thread)
// puts its reference in the inbox, the only thread-safe part of the runtime, and wakes the
// outer waker of the last poll_for_work so the UI loop comes round. Many wakes before the next
// poll queue it once; a wake during its poll queues it again for the next one. A wake that
// arrives after the task ended, or after the runtime is gone, finds a stale reference and does
// nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "lib/async/task.h"
#include "lib/async/waker.h"
#include "lib/reactive/poster.h"
#include "lib/reactive/scope.h"

namespace reactive::detail {

// The thread-safe part of a runtime: the tasks woken since the last poll, the work posted for
// the lock holder, and the outer waker that brings the UI loop round.
struct Inbox {
  void push(TaskRef ref) {
    async::Waker outer_copy;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ready.push_back(ref);
      outer_copy = outer;
    }
    outer_copy.wake();
  }
  // Takes `work` unless the runtime is gone; then it is handed back, to be destroyed by the
  // caller outside the lock.
  std::unique_ptr<Posted> post(std::unique_ptr<Posted> work) {
    async::Waker outer_copy;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (closed) return work;
      posted.push_back(std::move(work));
      outer_copy = outer;
    }
    outer_copy.wake();
    return nullptr;
  }
  std::vector<TaskRef> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(ready, {});
  }
  std::vector<std::unique_ptr<Posted>> take_posted() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(posted, {});
  }
  // Refuses later posts and hands back the work still queued.
  std::vector<std::unique_ptr<Posted>> close() {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    return std::exchange(posted, {});
  }
  bool empty() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ready.empty() && posted.empty();
  }
  void set_outer(const async::Waker& waker) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!outer.will_wake(waker)) outer = waker;
  }
  void wake_outer() {
    async::Waker outer_copy;
    {
      std::lock_guard<std::mutex> lock(mutex);
      outer_copy = outer;
    }
    outer_copy.wake();
  }

  // Guards the fields below; wakers are called, and refused work destroyed, after it is
  // released.
  mutable std::mutex mutex;
  std::vector<TaskRef> ready;
  std::vector<std::unique_ptr<Posted>> posted;
  bool closed = false;
  async::Waker outer;
};

class TaskWaker final : public async::Wakeable {
 public:
  TaskWaker(std::shared_ptr<Inbox> inbox, TaskRef ref) : inbox_(std::move(inbox)), ref_(ref) {}
  void wake() override {
    if (!queued_.exchange(true, std::memory_order_acq_rel)) inbox_->push(ref_);
  }
  // Called just before a poll: a wake from now on queues the task again.
  void clear() { queued_.store(false, std::memory_order_release); }

 private:
  std::shared_ptr<Inbox> inbox_;
  TaskRef ref_;
  std::atomic<bool> queued_{false};
};

struct TaskSlot {
  std::uint32_t generation = 0;
  bool live = false;
  std::optional<async::Task<void>> task;
  Scope* scope = nullptr;
  // The observer current while the task is polled (a resource's run), or 0.
  std::uint32_t observer = 0;
  TaskWaker* waker_target = nullptr;
  async::Waker waker;
};

}  // namespace reactive::detail
