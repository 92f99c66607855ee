// Wakers and the poll context.
//
// A Waker is how a pending future says "poll me again": whoever completes the awaited event
// (a channel send, a timer, a thread finishing its work) calls wake(), and the task that owns
// the waker is scheduled again on its own executor. wake() never runs the task on the waking
// thread, so it is safe to call from any thread and while holding locks the task does not need
// (channels still wake after releasing their own lock, to keep the woken side from contending).
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace async {

class Timers;

// Something a Waker can wake: a scheduled task, a parked thread, the UI loop. Intrusively
// reference counted; derive from it and hand instances to make_waker(). wake() may be called
// from any thread, any number of times, also after the target has nothing more to do.
class Wakeable {
 public:
  Wakeable() = default;
  Wakeable(const Wakeable&) = delete;
  Wakeable& operator=(const Wakeable&) = delete;

  virtual void wake() = 0;

  void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  virtual ~Wakeable() = default;

 private:
  std::atomic<std::size_t> refs_{1};
};

// A handle to a Wakeable. Copyable and cheap (one atomic increment), thread-safe; a
// default-constructed Waker is the no-op waker. Copies keep the target alive, not its work:
// waking a task that has finished or been destroyed does nothing.
class Waker {
 public:
  Waker() = default;
  // Takes over one reference of `target` (as returned by `new`).
  static Waker adopt(Wakeable* target) {
    Waker w;
    w.target_ = target;
    return w;
  }
  // Adds a reference to `target`.
  static Waker share(Wakeable* target) {
    if (target != nullptr) target->add_ref();
    return adopt(target);
  }

  Waker(const Waker& other) : target_(other.target_) {
    if (target_ != nullptr) target_->add_ref();
  }
  Waker(Waker&& other) noexcept : target_(std::exchange(other.target_, nullptr)) {}
  Waker& operator=(Waker other) noexcept {
    std::swap(target_, other.target_);
    return *this;
  }
  ~Waker() {
    if (target_ != nullptr) target_->release();
  }

  void wake() const {
    if (target_ != nullptr) target_->wake();
  }
  // Whether both wake the same target; lets a future skip replacing an equivalent waker.
  bool will_wake(const Waker& other) const { return target_ == other.target_; }
  bool is_noop() const { return target_ == nullptr; }

 private:
  Wakeable* target_ = nullptr;
};

inline Waker noop_waker() { return Waker(); }

// Builds a Wakeable of type T (derived from Wakeable) and returns the Waker owning it.
template <class T, class... Args>
Waker make_waker(Args&&... args) {
  return Waker::adopt(new T(std::forward<Args>(args)...));
}

// What a poll carries down to the leaf futures: the waker of the polled task and the timer
// queue of the executor polling it (null when that executor has none; sleeping there is a
// programming error). A view: valid for the duration of one poll.
class Context {
 public:
  explicit Context(const Waker& waker, Timers* timers = nullptr)
      : waker_(&waker), timers_(timers) {}

  const Waker& waker() const { return *waker_; }
  Timers* timers() const { return timers_; }
  // The same timers with another waker (for combinators that track their children apart).
  Context with_waker(const Waker& waker) const { return Context(waker, timers_); }

 private:
  const Waker* waker_;
  Timers* timers_;
};

}  // namespace async
