// Task<T>: a lazy coroutine future.
//
// A handle: move-only, owns its coroutine frame. Nothing runs until the first poll; each poll
// resumes the coroutine on the polling thread (the executor that owns the task: a Runtime's
// worker, the UI loop under the application lock, block_on's caller) and runs it up to the next
// `co_await` whose future is pending, or to its end. A woken task is resumed by that same
// executor, never by the thread that woke it.
//
// Inside a Task, `co_await` takes any Future (futures.h): a temporary is moved into the frame
// and owned there, an lvalue is polled in place. Destroying a Task at any suspension point
// destroys its frame, the futures it awaits and, through them, nested tasks, timers and channel
// ends, which cancels what they were waiting for.
//
// Every coroutine takes its parameters by value: references would dangle once the caller's
// statement ends, since the frame runs later. A lambda coroutine must be wrapped in make_task()
// so that its captures live in the frame rather than in a closure object that may be gone.
#pragma once

#include <cassert>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "lib/async/block_pool.h"
#include "lib/async/future.h"
#include "lib/async/poll.h"
#include "lib/async/waker.h"

namespace async {

template <class T>
class Task;

namespace detail {

// What every task promise keeps between polls.
struct PromiseBase {
  // The context of the poll in progress; null between polls.
  Context* cx = nullptr;
  // The awaited future that answered pending: it is polled again, through this function, on
  // the next poll of the task before the coroutine is resumed. Null when nothing is pending.
  void* pending_awaiter = nullptr;
  bool (*pending_poll)(void* awaiter, Context& cx) = nullptr;
  std::exception_ptr error;

  // Frames are often made on one thread and freed on another (a spawned task's frame on its
  // executor's worker): recycled memory.
  static void* operator new(std::size_t size) { return pool_allocate(size); }
  static void operator delete(void* p, std::size_t size) noexcept { pool_deallocate(p, size); }

  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }

  template <class F>
    requires Future<std::remove_cvref_t<F>>
  auto await_transform(F&& future);
};

// The awaiter of `co_await future` inside a task. `Stored` is the future type (owned, for a
// temporary) or an lvalue reference to it (polled in place).
template <class Stored>
class FutureAwaiter {
  using Fut = std::remove_reference_t<Stored>;
  using T = OutputOf<Fut>;

 public:
  explicit FutureAwaiter(Stored&& future) : future_(std::forward<Stored>(future)) {}

  bool await_ready() const noexcept { return false; }

  // Polls at once; suspends (back to the task's poll) only when the future is pending.
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    PromiseBase& promise = h.promise();
    assert(promise.cx != nullptr);
    if (poll_once(*promise.cx)) return false;
    promise.pending_awaiter = this;
    promise.pending_poll = &FutureAwaiter::poll_thunk;
    return true;
  }

  // The future's output, or what it threw, rethrown here in the awaiting coroutine.
  T await_resume() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return result_.take();
  }

 private:
  // An exception from the future ends the wait: it is kept and the awaiting coroutine resumes
  // to receive it in await_resume, whether it is thrown at the first poll or a later one.
  bool poll_once(Context& cx) {
    try {
      result_ = future_.poll(cx);
    } catch (...) {
      error_ = std::current_exception();
      return true;
    }
    return result_.ready();
  }
  static bool poll_thunk(void* self, Context& cx) {
    return static_cast<FutureAwaiter*>(self)->poll_once(cx);
  }

  Stored future_;
  Poll<T> result_ = Pending{};
  std::exception_ptr error_;
};

template <class F>
  requires Future<std::remove_cvref_t<F>>
auto PromiseBase::await_transform(F&& future) {
  static_assert(!std::is_const_v<std::remove_reference_t<F>>, "a const future cannot be polled");
  return FutureAwaiter<F>(std::forward<F>(future));
}

template <class T>
struct Promise : PromiseBase {
  Task<T> get_return_object() noexcept;
  template <class U>
    requires std::convertible_to<U, T>
  void return_value(U&& value) {
    result.emplace(std::forward<U>(value));
  }
  std::optional<T> result;
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using Output = T;
  using promise_type = detail::Promise<T>;

  Task(Task&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  ~Task() { reset(); }

  // False for a moved-from task.
  bool valid() const { return static_cast<bool>(h_); }

  // Resumes the coroutine until it completes or waits on a pending future. An exception that
  // escaped the coroutine is rethrown here, to whoever polls: inside another task, at that
  // task's `co_await`, where it can be caught, at any depth and after any number of
  // suspensions.
  Poll<T> poll(Context& cx) {
    assert(h_ && !h_.done() && "polled an empty or finished task");
    detail::PromiseBase& p = h_.promise();
    if (p.pending_poll != nullptr) {
      if (!p.pending_poll(p.pending_awaiter, cx)) return Pending{};
      p.pending_poll = nullptr;
      p.pending_awaiter = nullptr;
    }
    p.cx = &cx;
    h_.resume();
    p.cx = nullptr;
    if (!h_.done()) return Pending{};
    if (p.error) std::rethrow_exception(p.error);
    if constexpr (std::is_void_v<T>) {
      return Poll<void>::done();
    } else {
      return std::move(*h_.promise().result);
    }
  }

 private:
  friend struct detail::Promise<T>;
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  void reset() {
    if (h_) std::exchange(h_, nullptr).destroy();
  }

  std::coroutine_handle<promise_type> h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};
}  // namespace detail

// Runs a lambda coroutine with its closure object kept in the frame. `fn` (a callable with
// captures, returning Task<R>) is moved into the frame when make_task is called, before any
// suspension; the closure that built it may then be destroyed. The sanctioned way to write
// `spawn(make_task([x = std::move(x)]() -> Task<void> { ... }))`.
template <class Fn>
  requires detail::IsTask<std::invoke_result_t<Fn&>>::value
std::invoke_result_t<Fn&> make_task(Fn fn) {
  using R = OutputOf<std::invoke_result_t<Fn&>>;
  if constexpr (std::is_void_v<R>) {
    co_await fn();
  } else {
    R value = co_await fn();
    co_return value;
  }
}

}  // namespace async
