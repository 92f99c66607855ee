/*
 * Drives ExchangeTurn by hand. Each Probe counts its wake-ups and keeps the Hold it gets, so the
 * tests can check the order of grants and the wakes each release causes.
 */
#include "app/notes/exchange_turn.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace notes {
namespace {

// Polls an Acquire by hand with a waker that counts its wake-ups.
struct Probe {
  struct Counter final : async::Wakeable {
    explicit Counter(int* n) : n(n) {}
    void wake() override { ++*n; }
    int* n;
  };
  explicit Probe(const ExchangeTurn& turn) : acquire(turn.acquire()) {}
  bool poll() {
    async::Context cx(waker);
    // Once the poll is ready, the Acquire is reset, as a finished future would be.
    auto got = acquire->poll(cx);
    if (!got.ready()) return false;
    hold = got.take();
    acquire.reset();
    return true;
  }
  int wakes = 0;
  async::Waker waker = async::make_waker<Counter>(&wakes);
  std::optional<ExchangeTurn::Acquire> acquire;
  std::optional<ExchangeTurn::Hold> hold;
};

TEST(ExchangeTurnTest, TurnsPassInTheOrderAsked) {
  ExchangeTurn turn;
  Probe a(turn), b(turn), c(turn);
  EXPECT_TRUE(a.poll());
  EXPECT_TRUE(turn.busy());
  EXPECT_FALSE(b.poll());
  EXPECT_FALSE(c.poll());
  a.hold.reset();
  // Releasing a's hold wakes only the front waiter.
  EXPECT_EQ(b.wakes, 1);
  EXPECT_EQ(c.wakes, 0);
  // c stays pending, because the turn went to b even though b has not polled yet.
  EXPECT_FALSE(c.poll());
  EXPECT_TRUE(b.poll());
  b.hold.reset();
  EXPECT_TRUE(c.poll());
  c.hold.reset();
  EXPECT_FALSE(turn.busy());
}

TEST(ExchangeTurnTest, AWaiterThatGoesAwayLeavesTheQueueOrPassesTheTurnOn) {
  ExchangeTurn turn;
  Probe a(turn), b(turn), c(turn), d(turn);
  ASSERT_TRUE(a.poll());
  ASSERT_FALSE(b.poll());
  ASSERT_FALSE(c.poll());
  ASSERT_FALSE(d.poll());
  // Destroying b while it waits removes it from the queue, so the release skips it.
  b.acquire.reset();  // gave up while queued
  a.hold.reset();     // c is next
  EXPECT_EQ(c.wakes, 1);
  // c was granted but dropped before it polled, so its destructor hands the turn to d.
  c.acquire.reset();  // granted but never taken: d gets it
  EXPECT_EQ(d.wakes, 1);
  EXPECT_TRUE(d.poll());
  d.hold.reset();
  EXPECT_FALSE(turn.busy());
}

}  // namespace
}  // namespace notes
