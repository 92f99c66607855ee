// One-shot channels: one value from one sender to one receiver, typically from a thread or a
// task on another executor back to an awaiting task.
//
//   auto [tx, rx] = async::oneshot<int>();
//   std::thread([tx = std::move(tx)]() mutable { tx.send(42); }).detach();
//   auto got = co_await std::move(rx);   // Result<int, RecvError>
#pragma once

#include <cassert>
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
struct OneshotState {
  // Guards every field. The receiver's waker is woken only after it is released.
  std::mutex mutex;
  std::optional<T> value;
  Waker waker;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

// The sending end. A handle: move-only, usable from any thread. Dropping it without sending
// closes the channel: the receiver then yields RecvError::closed.
template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { close(); }

  // Sends the value and spends the sender. Returns false, and destroys the value, when the
  // receiver is already gone.
  bool send(T value) {
    assert(state_ && "send on a spent or moved-from sender");
    auto state = std::move(state_);
    Waker waker;
    {
      std::lock_guard lock(state->mutex);
      if (state->receiver_gone) return false;  // `value` dies after the lock is released
      state->value.emplace(std::move(value));
      state->sender_gone = true;
      waker = std::move(state->waker);
    }
    waker.wake();
    return true;
  }

  // Whether the receiver is gone (a send would fail).
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    Waker waker;
    {
      std::lock_guard lock(state->mutex);
      state->sender_gone = true;
      waker = std::move(state->waker);
    }
    waker.wake();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

// The receiving end, itself the future of the value. A handle: move-only. Destroying it closes
// the channel; a value already sent is destroyed with it.
template <class T>
class [[nodiscard]] OneshotReceiver {
 public:
  using Output = result::Result<T, RecvError>;

  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { close(); }

  // Ready with the value, or with RecvError::closed when the sender went away without sending.
  Poll<Output> poll(Context& cx) {
    assert(state_ && "polled a moved-from receiver");
    std::optional<T> value;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->value.has_value()) {
        value.emplace(std::move(*state_->value));
        state_->value.reset();
      } else if (state_->sender_gone) {
        return Output(result::Err{RecvError::closed});
      } else {
        if (!state_->waker.will_wake(cx.waker())) state_->waker = cx.waker();
        return Pending{};
      }
    }
    return Output(std::move(*value));
  }

 private:
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    std::optional<T> dropped;
    Waker stale;
    std::lock_guard lock(state->mutex);
    state->receiver_gone = true;
    dropped.swap(state->value);
    stale = std::move(state->waker);
    // `dropped` and `stale` are destroyed after the lock is released (declared before it).
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace async
