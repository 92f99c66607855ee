// block_on: runs a future to completion on the calling thread. For tests and tools; never on a
// thread that others wait for (the UI loop, a runtime's worker).
#pragma once

#include <utility>

#include "lib/async/clock.h"
#include "lib/async/future.h"
#include "lib/async/parker.h"
#include "lib/async/timers.h"

namespace async {

// Polls `future` on this thread, parking between polls until it is woken. Its sleeps use a timer
// queue on `clock`: with the steady clock the thread waits for their deadlines; with a manual
// clock another thread must advance it.
template <Future F>
OutputOf<F> block_on(F future, Clock& clock = steady_clock()) {
  Parker parker;
  Timers timers(clock, parker.waker());
  const Waker waker = parker.waker();
  Context cx(waker, &timers);
  F polled = std::move(future);  // destroyed before the timers it may use
  while (true) {
    auto r = polled.poll(cx);
    if (r.ready()) return r.take();
    auto next = timers.fire_due();
    if (next.has_value() && !clock.is_manual()) {
      parker.park_until(*next);
    } else {
      parker.park();
    }
  }
}

}  // namespace async
