// Helpers for driving capability operations by hand in tests.
#pragma once

#include "lib/async/future.h"
#include "lib/async/waker.h"

namespace core {

// Polls `future` once with a no-op waker (for checking what one poll does; a pending future is
// then finished with block_on, which installs a real waker).
template <async::Future F>
async::Poll<async::OutputOf<F>> poll_once(F& future) {
  const async::Waker waker;
  async::Context cx(waker);
  return future.poll(cx);
}

}  // namespace core
