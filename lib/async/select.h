// select(a, b): a future that completes with whichever of two futures completes first.
#pragma once

#include <utility>
#include <variant>

#include "lib/async/future.h"

namespace async {

// Owns both futures; polls `a` first, then `b`, at every poll, so when both are ready `a` wins.
// The output says which one finished (variant index 0 for `a`, 1 for `b`; a void output becomes
// std::monostate). The other future stays unfinished and is destroyed with the Select, which
// cancels it. A handle (move-only).
template <Future A, Future B>
class [[nodiscard]] Select {
 public:
  using Output = std::variant<ValueOf<OutputOf<A>>, ValueOf<OutputOf<B>>>;

  Select(A a, B b) : a_(std::move(a)), b_(std::move(b)) {}

  Poll<Output> poll(Context& cx) {
    if (auto r = a_.poll(cx); r.ready()) return take<0>(r);
    if (auto r = b_.poll(cx); r.ready()) return take<1>(r);
    return Pending{};
  }

 private:
  template <std::size_t I, class P>
  static Output take(P& poll) {
    if constexpr (std::is_void_v<decltype(poll.take())>) {
      poll.take();
      return Output(std::in_place_index<I>);
    } else {
      return Output(std::in_place_index<I>, poll.take());
    }
  }

  A a_;
  B b_;
};

template <Future A, Future B>
Select<A, B> select(A a, B b) {
  return Select<A, B>(std::move(a), std::move(b));
}

}  // namespace async
