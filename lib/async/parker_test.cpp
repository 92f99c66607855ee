#include "lib/async/parker.h"

#include <gtest/gtest.h>

#include <thread>

namespace async {
namespace {

TEST(Parker, UnparkBeforeParkIsNotLostAndCountsOnce) {
  Parker parker;
  const Waker waker = parker.waker();
  waker.wake();
  waker.wake();
  parker.park();  // returns at once
  // The unparks were consumed by that park: a deadline already passed now times out.
  EXPECT_FALSE(parker.park_until(std::chrono::steady_clock::now()));
}

TEST(Parker, WakeFromAnotherThreadEndsThePark) {
  Parker parker;
  std::thread other([waker = parker.waker()] { waker.wake(); });
  parker.park();
  other.join();
}

TEST(Parker, WakerMayOutliveTheParker) {
  Waker waker;
  {
    Parker parker;
    waker = parker.waker();
  }
  waker.wake();
}

}  // namespace
}  // namespace async
