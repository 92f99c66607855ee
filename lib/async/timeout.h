// timeout(duration, future): a future with a time limit.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "lib/async/future.h"
#include "lib/async/timers.h"
#include "lib/result/result.h"

namespace async {

enum class TimeoutError { elapsed };

constexpr std::string_view to_string(TimeoutError e) {
  switch (e) {
    case TimeoutError::elapsed:
      return "the time limit elapsed";
  }
  return "unknown timeout error";
}

// Yields the inner future's output, or TimeoutError::elapsed once `duration` (counted from the
// first poll, on the polling executor's timers) has passed. When the time is up the inner future
// is destroyed at once, cancelling whatever it was waiting for: none of its remaining steps run.
// An inner future that is ready at the same poll as the deadline wins. A handle (move-only).
template <Future F>
class [[nodiscard]] Timeout {
 public:
  using Output = result::Result<OutputOf<F>, TimeoutError>;

  Timeout(Duration duration, F inner) : inner_(std::move(inner)), sleep_(duration) {}

  Poll<Output> poll(Context& cx) {
    if (inner_.has_value()) {
      auto r = inner_->poll(cx);
      if (r.ready()) {
        inner_.reset();
        if constexpr (std::is_void_v<OutputOf<F>>) {
          r.take();
          return Output();
        } else {
          return Output(r.take());
        }
      }
    }
    if (sleep_.poll(cx).ready()) {
      inner_.reset();
      return Output(result::Err{TimeoutError::elapsed});
    }
    return Pending{};
  }

 private:
  std::optional<F> inner_;
  Sleep sleep_;
};

template <Future F>
Timeout<F> timeout(Duration duration, F inner) {
  return Timeout<F>(duration, std::move(inner));
}

}  // namespace async
