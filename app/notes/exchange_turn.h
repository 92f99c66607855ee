// ExchangeTurn: one exchange with the service at a time per engine. The debounce pass, the
// retries, the manual sync, the initial fetch and the sign-out pass each wait their turn, in
// the order they asked, so answers can never be applied out of order.
//
// A handle shared by the engine and the holds it gives out; thread-safe. A turn is given back
// when its Hold is destroyed, also when the task holding it is destroyed mid-exchange (a pass
// abandoned at a time limit); a waiting Acquire that is destroyed leaves the queue.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "lib/async/poll.h"
#include "lib/async/waker.h"

namespace notes {

namespace detail {
struct TurnWaiter {
  async::Waker waker;
  bool granted = false;
};
struct TurnState {
  // Guards held and waiters. Wakers are woken after it is released.
  std::mutex mutex;
  bool held = false;
  std::deque<std::shared_ptr<TurnWaiter>> waiters;

  // Hands the turn to the first waiter, or frees it.
  void release();
};
}  // namespace detail

class ExchangeTurn {
 public:
  // The turn, while it lives. A handle (move-only).
  class [[nodiscard]] Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : state_(std::move(other.state_)) {}
    Hold& operator=(Hold&& other) noexcept;
    ~Hold() { reset(); }
    void reset();

   private:
    friend class ExchangeTurn;
    explicit Hold(std::shared_ptr<detail::TurnState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::TurnState> state_;
  };

  // The future of a turn. A handle (move-only).
  class [[nodiscard]] Acquire {
   public:
    using Output = Hold;
    explicit Acquire(std::shared_ptr<detail::TurnState> state) : state_(std::move(state)) {}
    Acquire(Acquire&&) noexcept = default;
    Acquire& operator=(Acquire&&) = delete;
    ~Acquire();
    async::Poll<Hold> poll(async::Context& cx);

   private:
    std::shared_ptr<detail::TurnState> state_;
    std::shared_ptr<detail::TurnWaiter> waiter_;
  };

  ExchangeTurn() : state_(std::make_shared<detail::TurnState>()) {}
  Acquire acquire() const { return Acquire(state_); }
  // Whether some exchange holds the turn now.
  bool busy() const;

 private:
  std::shared_ptr<detail::TurnState> state_;
};

}  // namespace notes
