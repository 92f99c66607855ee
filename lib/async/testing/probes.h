// Test probes for the async library: a waker that counts its wakes, an object that counts its
// live instances, and a leaf future that the test completes by hand.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/async/future.h"
#include "lib/async/waker.h"

namespace async::testing {

// Counts wakes; thread-safe.
class WakeCounter {
 public:
  WakeCounter() : target_(new Target()) { waker_ = Waker::share(target_); }
  ~WakeCounter() { target_->release(); }
  const Waker& waker() const { return waker_; }
  int wakes() const { return target_->wakes.load(); }

 private:
  struct Target final : Wakeable {
    void wake() override { ++wakes; }
    std::atomic<int> wakes{0};
  };
  Target* target_;
  Waker waker_;
};

// Counts the live instances of Tracked made from it; thread-safe.
struct LiveCount {
  std::atomic<int> live{0};
  std::atomic<int> made{0};
};

// A value whose constructions and destructions are counted (copies and moves included).
class Tracked {
 public:
  explicit Tracked(LiveCount& count, int value = 0) : count_(&count), value_(value) { note(); }
  Tracked(const Tracked& other) : count_(other.count_), value_(other.value_) { note(); }
  Tracked(Tracked&& other) noexcept : count_(other.count_), value_(other.value_) { note(); }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) noexcept = default;
  ~Tracked() { --count_->live; }
  int value() const { return value_; }

 private:
  void note() {
    ++count_->live;
    ++count_->made;
  }
  LiveCount* count_;
  int value_;
};

// A leaf future of T that the test completes with Trigger::fire(). The future counts its polls,
// keeps the waker of its latest poll, and tells the trigger when it is destroyed.
template <class T>
class Trigger {
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    Waker waker;
    int polls = 0;
    bool future_alive = false;
  };

 public:
  class Leaf {
   public:
    using Output = T;
    explicit Leaf(std::shared_ptr<State> state) : state_(std::move(state)) {
      std::lock_guard lock(state_->mutex);
      state_->future_alive = true;
    }
    Leaf(Leaf&& other) noexcept : state_(std::move(other.state_)) {}
    Leaf& operator=(Leaf&&) = delete;
    ~Leaf() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->future_alive = false;
      state_->waker = Waker();
    }
    Poll<T> poll(Context& cx) {
      std::lock_guard lock(state_->mutex);
      ++state_->polls;
      if (state_->value.has_value()) return std::move(*state_->value);
      state_->waker = cx.waker();
      return Pending{};
    }

   private:
    std::shared_ptr<State> state_;
  };

  Trigger() : state_(std::make_shared<State>()) {}
  Leaf future() const { return Leaf(state_); }

  // Completes the future and wakes its latest waker (after releasing the lock).
  void fire(T value) {
    Waker waker;
    {
      std::lock_guard lock(state_->mutex);
      state_->value.emplace(std::move(value));
      waker = std::move(state_->waker);
    }
    waker.wake();
  }
  // Wakes the latest waker without completing.
  void nudge() {
    Waker waker;
    {
      std::lock_guard lock(state_->mutex);
      waker = state_->waker;
    }
    waker.wake();
  }
  int polls() const {
    std::lock_guard lock(state_->mutex);
    return state_->polls;
  }
  bool future_alive() const {
    std::lock_guard lock(state_->mutex);
    return state_->future_alive;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace async::testing
