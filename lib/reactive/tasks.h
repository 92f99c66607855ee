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
#include "lib/reactive/scope.h"

namespace reactive::detail {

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
  std::vector<TaskRef> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(ready, {});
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

  // Guards `ready` and `outer`; wakers are called after it is released.
  std::mutex mutex;
  std::vector<TaskRef> ready;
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
