// Poster: the one way for code on another thread (a runtime's worker, a capability thread) to
// change reactive state.
//
// A handle (copyable, thread-safe) on one component runtime. post(fn) queues `fn` and wakes the
// outer waker of the runtime's last poll_for_work (the UI loop); the runtime runs `fn` in its
// next poll_for_work, on the thread that holds the application lock, in the order of the posts
// and before the woken tasks: a component task that a wake made after the post resumes only
// once `fn` has run, so after `poster.set(s, v); tx.send(x);` the task receiving `x` reads `v`
// (a task that finds `x` already queued in the middle of its poll has no such promise). So a
// task on the timer runtime writes a signal with
// `poster.set(signal, value)`: the write takes effect on the UI loop, whose next render pass
// shows it; never touch the signal itself from there (confinement.h).
//
// `fn` may run long after post returns, or never: once the runtime is gone, post destroys `fn`
// on the calling thread. Whatever `fn` captures must be safe to copy and destroy on the posting
// thread (signal handles are).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "lib/reactive/signal.h"

namespace reactive {

namespace detail {
struct Inbox;

// A posted piece of work, type-erased and move-only.
struct Posted {
  virtual ~Posted() = default;
  virtual void run() = 0;
};

template <class Fn>
struct PostedFn final : Posted {
  explicit PostedFn(Fn f) : fn(std::move(f)) {}
  void run() override { fn(); }
  Fn fn;
};
}  // namespace detail

class Poster {
 public:
  // An empty handle; posting through it drops the work.
  Poster() = default;
  explicit Poster(std::shared_ptr<detail::Inbox> inbox) : inbox_(std::move(inbox)) {}

  // Queues `fn()` for the lock holder. Any thread.
  template <class Fn>
  void post(Fn fn) const {
    post_erased(std::make_unique<detail::PostedFn<std::decay_t<Fn>>>(std::move(fn)));
  }
  // Queues `signal.set(value)` for the lock holder. Any thread.
  template <class T>
  void set(Signal<T> signal, T value) const {
    post([signal = std::move(signal), value = std::move(value)]() mutable {
      signal.set(std::move(value));
    });
  }

  explicit operator bool() const { return inbox_ != nullptr; }

 private:
  void post_erased(std::unique_ptr<detail::Posted> work) const;

  std::shared_ptr<detail::Inbox> inbox_;
};

}  // namespace reactive
