// Poll<T>: the answer of one poll of a future: either pending (the future has stored the
// context's waker and will wake it when progress is possible) or ready with the output.
// A value type. `return async::Pending{};` and `return value;` both convert to it.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

namespace async {

// The "not yet" answer; converts to every Poll<T>.
struct Pending {};

template <class T>
class [[nodiscard]] Poll {
 public:
  Poll(Pending) {}                                   // NOLINT: implicit by design
  Poll(T value) : value_(std::move(value)) {}        // NOLINT: implicit by design

  bool ready() const { return value_.has_value(); }
  // The output of a ready poll; moves it out.
  T take() {
    assert(value_.has_value());
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
};

// Poll<void>: ready carries nothing; build a ready one with Poll<void>::done().
template <>
class [[nodiscard]] Poll<void> {
 public:
  Poll(Pending) {}  // NOLINT: implicit by design
  static Poll done() { return Poll(true); }

  bool ready() const { return ready_; }
  void take() { assert(ready_); }

 private:
  explicit Poll(bool ready) : ready_(ready) {}
  bool ready_ = false;
};

}  // namespace async
