// Guarded<T>: a value behind a mutex that remembers a failure under the lock.
//
// A section that throws while it holds the lock leaves the value in a state nobody vouches
// for: the guard is then poisoned and every later section is refused with Poisoned, so the
// owner can report it (the dialog registry yields "registry poisoned") or stop (the response
// observers at registration). poison() marks the same state from outside a section, for owners
// that run their callers' code after releasing the lock.
#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

#include "lib/result/result.h"

namespace core {

struct Poisoned {
  bool operator==(const Poisoned&) const = default;
};

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `section(T&)` under the lock and yields what it returns; Poisoned without running it
  // once the guard is poisoned. An exception from `section` poisons the guard and propagates.
  template <class Fn>
  auto with(Fn&& section) -> result::Result<std::invoke_result_t<Fn&, T&>, Poisoned> {
    using R = std::invoke_result_t<Fn&, T&>;
    using Out = result::Result<R, Poisoned>;
    std::lock_guard lock(mutex_);
    if (poisoned_) return Out(result::Err{Poisoned{}});
    try {
      if constexpr (std::is_void_v<R>) {
        section(value_);
        return Out();
      } else {
        return Out(section(value_));
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  void poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;  // guards value_ and poisoned_; once poisoned, value_ is not used
  T value_{};
  bool poisoned_ = false;
};

}  // namespace core
