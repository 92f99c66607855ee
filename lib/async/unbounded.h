// Unbounded channels: many senders on any threads, one receiving task, values in send order.
//
//   auto [tx, rx] = async::unbounded<Event>();
//   tx.send(Event{...});                       // never blocks, from any thread
//   while (true) {
//     auto next = co_await rx.recv();          // Result<Event, RecvError>
//     if (!next.ok()) break;                   // closed: every sender gone, queue drained
//   }
#pragma once

#include <cassert>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/async/channel_error.h"
#include "lib/async/poll.h"
#include "lib/async/waker.h"
#include "lib/result/result.h"

namespace async {

namespace detail {
template <class T>
struct UnboundedState {
  // Guards every field. The receiver's waker is woken only after it is released.
  std::mutex mutex;
  std::deque<T> queue;
  Waker waker;
  std::size_t senders = 1;
  bool receiver_gone = false;
};
}  // namespace detail

// A sending end. Copyable (each copy counts as a sender), thread-safe. When the last sender is
// destroyed the channel closes: the receiver drains what is queued, then yields closed.
template <class T>
class UnboundedSender {
 public:
  explicit UnboundedSender(std::shared_ptr<detail::UnboundedState<T>> state)
      : state_(std::move(state)) {}
  UnboundedSender(const UnboundedSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  UnboundedSender(UnboundedSender&&) noexcept = default;
  UnboundedSender& operator=(UnboundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~UnboundedSender() { release(); }

  // Queues the value without blocking and wakes the receiver. Returns false, and destroys the
  // value, when the receiver is gone.
  bool send(T value) const {
    assert(state_ && "send on a moved-from sender");
    Waker waker;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone) return false;  // `value` dies after the lock is released
      state_->queue.push_back(std::move(value));
      waker = std::move(state_->waker);
    }
    waker.wake();
    return true;
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    Waker waker;
    {
      std::lock_guard lock(state->mutex);
      if (--state->senders == 0) waker = std::move(state->waker);
    }
    waker.wake();
  }

  std::shared_ptr<detail::UnboundedState<T>> state_;
};

template <class T>
class UnboundedReceiver;

// The future of one receive; a view of its receiver, which must outlive it.
template <class T>
class [[nodiscard]] Recv {
 public:
  using Output = result::Result<T, RecvError>;
  explicit Recv(UnboundedReceiver<T>& receiver) : receiver_(&receiver) {}
  Poll<Output> poll(Context& cx) { return receiver_->poll_recv(cx); }

 private:
  UnboundedReceiver<T>* receiver_;
};

// The receiving end. A handle: move-only; one task receives at a time. Destroying it closes the
// channel for the senders and destroys the values still queued.
template <class T>
class UnboundedReceiver {
 public:
  using Output = result::Result<T, RecvError>;

  explicit UnboundedReceiver(std::shared_ptr<detail::UnboundedState<T>> state)
      : state_(std::move(state)) {}
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~UnboundedReceiver() { close(); }

  // The next value, or RecvError::closed once every sender is gone and the queue is empty.
  Recv<T> recv() { return Recv<T>(*this); }

  // The next value without waiting.
  result::Result<T, TryRecvError> try_recv() {
    assert(state_);
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) {
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return value;
    }
    if (state_->senders == 0) return result::Err{TryRecvError::closed};
    return result::Err{TryRecvError::empty};
  }

  Poll<Output> poll_recv(Context& cx) {
    assert(state_ && "polled a moved-from receiver");
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) {
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return Output(std::move(value));
    }
    if (state_->senders == 0) return Output(result::Err{RecvError::closed});
    if (!state_->waker.will_wake(cx.waker())) state_->waker = cx.waker();
    return Pending{};
  }

 private:
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    std::deque<T> dropped;
    Waker stale;
    std::lock_guard lock(state->mutex);
    state->receiver_gone = true;
    dropped.swap(state->queue);
    stale = std::move(state->waker);
    // `dropped` and `stale` are destroyed after the lock is released (declared before it).
  }

  std::shared_ptr<detail::UnboundedState<T>> state_;
};

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded() {
  auto state = std::make_shared<detail::UnboundedState<T>>();
  return {UnboundedSender<T>(state), UnboundedReceiver<T>(state)};
}

}  // namespace async
