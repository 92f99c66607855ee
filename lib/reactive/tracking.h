// Dependency tracking: sources that can be read reactively, the observers that subscribe to
// them, and the per-thread record of who is reading right now.
//
// A Source is anything whose change re-runs its readers: a signal, a global signal, a memo's
// value, a resource's value. An observer is a component's render, a memo's computation or a
// resource's run; it lives in a Runtime's observer table and subscribes to every source it
// reads while it is the current observer. Listeners and component tasks run with no current
// observer, so what they read subscribes nothing.
//
// Confined to the thread that holds the application lock: nothing here is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace reactive {

class Runtime;
struct Scope;

namespace detail {

// One subscription, as the source keeps it: which observer slot of which runtime, and the
// slot's generation when it subscribed (a reused slot never receives an old subscription's
// notifications).
struct ObserverRef {
  Runtime* runtime = nullptr;
  std::uint32_t index = 0;
  std::uint32_t generation = 0;

  bool operator==(const ObserverRef&) const = default;
};

// A value that observers subscribe to by reading it. Not copyable; shared through
// std::shared_ptr between its handles and the observers that read it.
class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Tells every subscriber that the value was written. Never runs a subscriber here: the
  // runtime queues the notification and acts on it at its next safe point.
  void notify() const;
  std::size_t subscriber_count() const { return subscribers_.size(); }

 private:
  friend class reactive::Runtime;
  std::vector<ObserverRef> subscribers_;
};

// Who is running on this thread: the runtime and component scope of the render, listener or
// task in progress, and the observer that reads subscribe (0 when reads subscribe nothing).
struct Current {
  Runtime* runtime = nullptr;
  Scope* scope = nullptr;
  std::uint32_t observer = 0;
};

Current& current();

// Installs a Current for its lifetime and restores the previous one.
class CurrentGuard {
 public:
  explicit CurrentGuard(Current next) : saved_(current()) { current() = next; }
  ~CurrentGuard() { current() = saved_; }
  CurrentGuard(const CurrentGuard&) = delete;
  CurrentGuard& operator=(const CurrentGuard&) = delete;

 private:
  Current saved_;
};

void subscribe_current(std::shared_ptr<Source> source);

// Subscribes the current observer, if any, to `source`.
template <class S>
void track(const std::shared_ptr<S>& source) {
  if (current().observer != 0) subscribe_current(source);
}

}  // namespace detail
}  // namespace reactive
