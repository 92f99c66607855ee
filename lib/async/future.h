// Futures: the readiness model every asynchronous value in Velmorant follows.
//
// A future is a handle (move-only object) with an `Output` type and a `poll(Context&)` that
// returns Poll<Output>. Nothing happens until the first poll. A pending poll has arranged for
// `cx.waker()` to be woken when polling again can make progress; the newest waker wins.
// Polling after the ready answer is a programming error. Destroying a future at any time
// cancels what it was waiting for. Futures are polled by one thread at a time.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "lib/async/poll.h"
#include "lib/async/waker.h"

namespace async {

template <class F>
concept Future = std::is_object_v<F> && std::move_constructible<F> &&
                 requires(F& f, Context& cx) {
                   typename F::Output;
                   { f.poll(cx) } -> std::same_as<Poll<typename F::Output>>;
                 };

template <Future F>
using OutputOf = typename F::Output;

// A value usable where void is not (variants, results): void outputs become std::monostate.
template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// A future that is ready at its first poll with `value`.
template <class T>
class Ready {
 public:
  using Output = T;
  explicit Ready(T value) : value_(std::move(value)) {}
  Poll<T> poll(Context&) { return std::move(value_); }

 private:
  T value_;
};

template <class T>
Ready<T> ready(T value) {
  return Ready<T>(std::move(value));
}

// A future that never completes (it never even keeps the waker).
template <class T = void>
class Never {
 public:
  using Output = T;
  Poll<T> poll(Context&) { return Pending{}; }
};

template <class T = void>
Never<T> pending() {
  return {};
}

// A future from a poll function: `fn(Context&)` returning Poll<T>, called at every poll.
// The function owns whatever state the future needs.
template <class T, class Fn>
class PollFn {
 public:
  using Output = T;
  explicit PollFn(Fn fn) : fn_(std::move(fn)) {}
  Poll<T> poll(Context& cx) { return fn_(cx); }

 private:
  Fn fn_;
};

template <class T, class Fn>
PollFn<T, Fn> poll_fn(Fn fn) {
  return PollFn<T, Fn>(std::move(fn));
}

// AnyFuture<T>: a type-erased, heap-allocated future of output T. A move-only handle; an
// empty (moved-from) AnyFuture must not be polled.
template <class T>
class AnyFuture {
 public:
  using Output = T;

  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, AnyFuture>) && Future<F> &&
            std::same_as<OutputOf<F>, T>
  AnyFuture(F future)  // NOLINT: implicit by design
      : impl_(std::make_unique<Impl<F>>(std::move(future))) {}

  Poll<T> poll(Context& cx) { return impl_->poll(cx); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual Poll<T> poll(Context& cx) = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : future(std::move(f)) {}
    Poll<T> poll(Context& cx) override { return future.poll(cx); }
    F future;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace async
