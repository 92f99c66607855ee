// Signals: reactive values.
//
// Signal<T> is a handle (copyable, cheap; copies name the same value). Reading it with read()
// during a render, a memo's computation or a resource's run subscribes that reader; peek()
// never subscribes; reads inside listeners and component tasks subscribe nothing. Every write
// notifies every subscriber, also when the new value equals the old one: a state record held
// in one signal relies on it. A notified component renders again in the next render pass.
//
// GlobalSignal<T> is a process-wide signal with the same rules, created with its initial value
// at static initialisation and never destroyed (threads that outlive main may still read it).
// It belongs to one core's lock at a time: the first that touches it, until that core is gone.
//
// Confined to the thread that holds the application lock it belongs to (confinement.h): in
// builds with assertions, once the core enforces it, reading or writing a signal on another
// thread, or under another core's lock, stops the process. Another thread writes through a
// Poster (poster.h). Making, copying and dropping handles is allowed anywhere.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>

#include "lib/reactive/confinement.h"
#include "lib/reactive/tracking.h"

namespace reactive {

template <class T>
class Signal {
 public:
  // An empty handle; only assignment and destruction are allowed on it.
  Signal() = default;
  explicit Signal(T initial) : state_(std::make_shared<State>(std::move(initial))) {}

  // The value; subscribes the current reader. The reference is valid until the next write.
  const T& read() const {
    assert(state_);
    confinement::check("Signal::read", state_->owner);
    detail::track(state_);
    return state_->value;
  }
  // The value without subscribing.
  const T& peek() const {
    assert(state_);
    confinement::check("Signal::peek", state_->owner);
    return state_->value;
  }
  // Replaces the value and notifies every subscriber.
  void set(T value) const {
    assert(state_);
    confinement::check("Signal::set", state_->owner);
    state_->value = std::move(value);
    state_->notify();
  }
  // Changes the value in place with `fn(T&)` and notifies every subscriber.
  template <class Fn>
  void update(Fn&& fn) const {
    assert(state_);
    confinement::check("Signal::update", state_->owner);
    std::forward<Fn>(fn)(state_->value);
    state_->notify();
  }

  std::size_t subscriber_count() const { return state_ ? state_->subscriber_count() : 0; }
  explicit operator bool() const { return state_ != nullptr; }

  // Whether both handles name the same signal.
  friend bool operator==(const Signal& a, const Signal& b) { return a.state_ == b.state_; }

 private:
  template <class>
  friend class GlobalSignal;

  struct State : detail::Source {
    explicit State(T v) : value(std::move(v)) {}
    T value;
    // The application lock the signal belongs to (confinement.h).
    confinement::Owner owner;
  };
  explicit Signal(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

template <class T>
class GlobalSignal {
 public:
  explicit GlobalSignal(T initial)
      // Deliberately leaked: the handle holds no ownership, so the state is never destroyed.
      : signal_(std::shared_ptr<typename Signal<T>::State>(
            std::shared_ptr<typename Signal<T>::State>(),
            new typename Signal<T>::State(std::move(initial)))) {}
  GlobalSignal(const GlobalSignal&) = delete;
  GlobalSignal& operator=(const GlobalSignal&) = delete;

  const Signal<T>& signal() const { return signal_; }
  const T& read() const { return signal_.read(); }
  const T& peek() const { return signal_.peek(); }
  void set(T value) const { signal_.set(std::move(value)); }
  template <class Fn>
  void update(Fn&& fn) const {
    signal_.update(std::forward<Fn>(fn));
  }
  std::size_t subscriber_count() const { return signal_.subscriber_count(); }

 private:
  Signal<T> signal_;
};

}  // namespace reactive
