/*
 * Gives one exchange turn at a time, to waiters in the order they first polled. The whole state
 * sits in a shared TurnState under one mutex: `held` marks the turn as taken, and `waiters` queues
 * the Acquires that are still pending. When a Hold is reset, release() passes the turn straight to
 * the front waiter and marks it granted, so `held` never drops in between. An Acquire that is
 * destroyed either leaves the queue or, if it was already granted, passes the turn on.
 */
#include "app/notes/exchange_turn.h"

#include <algorithm>

namespace notes {

namespace detail {
void TurnState::release() {
  // The waker is copied out and woken only after the lock is dropped, since the woken task may
  // poll at once and lock the mutex again.
  async::Waker waker;
  {
    std::lock_guard lock(mutex);
    if (waiters.empty()) {
      held = false;
      return;
    }
    std::shared_ptr<TurnWaiter> next = std::move(waiters.front());
    waiters.pop_front();
    next->granted = true;  // `held` stays true: the turn passes on
    waker = next->waker;
  }
  waker.wake();
}
}  // namespace detail

ExchangeTurn::Hold& ExchangeTurn::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // Any turn this Hold already has is given back first, so it passes on before the other Hold's
    // state is taken over.
    reset();
    state_ = std::move(other.state_);
  }
  return *this;
}

void ExchangeTurn::Hold::reset() {
  if (auto state = std::move(state_)) state->release();
}

ExchangeTurn::Acquire::~Acquire() {
  if (!waiter_) return;
  bool pass_on = false;
  {
    std::lock_guard lock(state_->mutex);
    // A turn granted to an Acquire that never polled it again would stay held forever unless it is
    // released here.
    if (waiter_->granted) {
      pass_on = true;  // given to us and never taken
    } else {
      auto& queue = state_->waiters;
      queue.erase(std::remove(queue.begin(), queue.end(), waiter_), queue.end());
    }
  }
  if (pass_on) state_->release();
}

async::Poll<ExchangeTurn::Hold> ExchangeTurn::Acquire::poll(async::Context& cx) {
  std::lock_guard lock(state_->mutex);
  if (!waiter_) {
    // The turn is taken at once only if it is free and no one is queued ahead.
    if (!state_->held && state_->waiters.empty()) {
      state_->held = true;
      return Hold(state_);
    }
    waiter_ = std::make_shared<detail::TurnWaiter>();
    waiter_->waker = cx.waker();
    state_->waiters.push_back(waiter_);
    return async::Pending{};
  }
  if (waiter_->granted) {
    waiter_.reset();
    return Hold(state_);
  }
  // The stored waker is replaced when the task now polls with a different one, so release() wakes
  // the right task.
  if (!waiter_->waker.will_wake(cx.waker())) waiter_->waker = cx.waker();
  return async::Pending{};
}

bool ExchangeTurn::busy() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

}  // namespace notes
