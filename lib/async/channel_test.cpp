/*
 * Tests the oneshot and unbounded channels: delivery of values or closure, destruction of values
 * nobody receives, when and how receivers are woken, and sending from other threads. Most tests
 * poll a receive future by hand through poll_with with a WakeCounter's waker, so each poll and
 * each wake can be checked step by step. block_on drives a receiver on the test thread while other
 * threads send, and LiveCount with Tracked values proves that every value ends up destroyed.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lib/async/block_on.h"
#include "lib/async/executor.h"
#include "lib/async/oneshot.h"
#include "lib/async/task.h"
#include "lib/async/testing/probes.h"
#include "lib/async/unbounded.h"

namespace async {
namespace {

using testing::LiveCount;
using testing::Tracked;
using testing::WakeCounter;

// Polls once with a Context holding only `waker` and no timers, so the test decides which waker
// the future registers.
template <Future F>
Poll<OutputOf<F>> poll_with(F& future, const Waker& waker) {
  Context cx(waker);
  return future.poll(cx);
}

TEST(Oneshot, DeliversTheValueOrClosed) {
  struct Case {
    const char* name;
    bool poll_first;  // the receiver waits before the sender acts
    bool send;        // else the sender is dropped
  };
  // The four cases cover every combination of the two flags.
  const Case cases[] = {
      {"sent before the receive", false, true},
      {"sent while the receiver waits", true, true},
      {"sender dropped before the receive", false, false},
      {"sender dropped while the receiver waits", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = oneshot<int>();
    WakeCounter wakes;
    if (c.poll_first) {
      EXPECT_FALSE(poll_with(rx, wakes.waker()).ready());
    }
    if (c.send) {
      EXPECT_TRUE(tx.send(5));
    } else {
      // The moved-to local dies at the closing brace, which drops the only sender.
      auto dropped = std::move(tx);
    }
    // A wake is expected only when the receiver had already polled and so registered the waker.
    EXPECT_EQ(wakes.wakes(), c.poll_first ? 1 : 0);
    auto r = poll_with(rx, wakes.waker());
    ASSERT_TRUE(r.ready());
    auto got = r.take();
    EXPECT_EQ(got.ok(), c.send);
    if (c.send) {
      EXPECT_EQ(got.value(), 5);
    } else {
      EXPECT_EQ(got.error(), RecvError::closed);
    }
  }
}

TEST(Oneshot, ValuesNobodyReceivesAreDestroyed) {
  LiveCount count;
  {
    auto [tx, rx] = oneshot<Tracked>();
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(Tracked(count)));
  }
  {
    auto [tx, rx] = oneshot<Tracked>();
    EXPECT_TRUE(tx.send(Tracked(count)));  // the receiver is dropped without receiving
  }
  // Zero means both the refused value and the value left unreceived in the second channel were
  // destroyed.
  EXPECT_EQ(count.live.load(), 0);
}

TEST(Oneshot, TaskDestroyedWhileReceivingLeavesTheSenderAFailedSend) {
  LiveCount count;
  PolledExecutor executor;
  auto [tx, rx] = oneshot<Tracked>();
  {
    TaskHandle handle = executor.spawn(make_task([rx = std::move(rx)]() mutable -> Task<void> {
      auto got = co_await std::move(rx);
      (void)got;
    }));
    // One poll leaves the task waiting on rx; the handle then leaves scope with the task still
    // pending.
    executor.poll_ready(Waker());
  }
  EXPECT_FALSE(tx.send(Tracked(count)));
  EXPECT_EQ(count.live.load(), 0);
}

TEST(Oneshot, ValueFromAThreadOfItsOwn) {
  auto [tx, rx] = oneshot<int>();
  // block_on parks this thread until the worker's send wakes the receiver.
  std::thread worker([tx = std::move(tx)]() mutable { tx.send(7); });
  auto got = block_on(std::move(rx));
  worker.join();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), 7);
}

TEST(Unbounded, KeepsOrderAndClosesOnlyWhenEverySenderIsGoneAndItIsDrained) {
  auto [tx, rx] = unbounded<int>();
  // The copy is a second sender, so the channel stays open after tx is dropped.
  auto tx2 = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx2.send(2));
  { auto gone = std::move(tx); }
  WakeCounter wakes;
  auto recv = rx.recv();
  EXPECT_EQ(poll_with(recv, wakes.waker()).take().value(), 1);
  EXPECT_EQ(poll_with(recv, wakes.waker()).take().value(), 2);
  // The same recv future is polled again: it is pending because tx2 still exists.
  EXPECT_FALSE(poll_with(recv, wakes.waker()).ready());  // tx2 remains
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
  tx2.send(3);
  { auto gone = std::move(tx2); }
  // A single wake over both the send and the drop of the last sender.
  EXPECT_EQ(wakes.wakes(), 1);
  EXPECT_EQ(poll_with(recv, wakes.waker()).take().value(), 3);
  auto last = poll_with(recv, wakes.waker());
  ASSERT_TRUE(last.ready());
  EXPECT_EQ(last.take().error(), RecvError::closed);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::closed);
}

TEST(Unbounded, DroppedReceiverRefusesSendsAndDestroysWhatWasQueued) {
  LiveCount count;
  auto [tx, rx] = unbounded<Tracked>();
  tx.send(Tracked(count));
  tx.send(Tracked(count));
  { auto gone = std::move(rx); }
  // Dropping the receiver destroys both queued values at once.
  EXPECT_EQ(count.live.load(), 0);
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(Tracked(count)));
  EXPECT_EQ(count.live.load(), 0);
}

// A waker that takes the channel's lock (through is_closed) when woken: it would deadlock if the
// channel woke it while still holding that lock.
class LockingWaker final : public Wakeable {
 public:
  explicit LockingWaker(UnboundedSender<int> probe) : probe_(std::move(probe)) {}
  void wake() override { (void)probe_.is_closed(); }

 private:
  UnboundedSender<int> probe_;
};

TEST(Unbounded, WakesTheReceiverAfterReleasingItsLock) {
  auto [tx, rx] = unbounded<int>();
  // The waker holds a sender copy, which keeps the channel open after tx is dropped.
  const Waker waker = make_waker<LockingWaker>(tx);
  auto recv = rx.recv();
  EXPECT_FALSE(poll_with(recv, waker).ready());
  tx.send(1);  // wakes from send
  EXPECT_TRUE(poll_with(recv, waker).ready());
  // The queue is empty again and a sender remains, so the receive is pending.
  EXPECT_FALSE(poll_with(recv, waker).ready());
  { auto gone = std::move(tx); }  // one sender left: the probe inside the waker
  EXPECT_FALSE(poll_with(recv, waker).ready());
}

TEST(Unbounded, ManyThreadsSendWithoutLoss) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  auto [tx, rx] = unbounded<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread gets its own sender copy, so the channel closes only after every thread has
    // ended and the original tx is dropped.
    threads.emplace_back([tx = tx, t] {
      for (int i = 0; i < kEach; ++i) tx.send(t * kEach + i);
    });
  }
  { auto gone = std::move(tx); }
  auto drain = [](UnboundedReceiver<int> rx) -> Task<std::vector<int>> {
    std::vector<int> seen_per_thread(kThreads, -1);
    long long total = 0;
    while (true) {
      auto got = co_await rx.recv();
      if (!got.ok()) break;
      const int v = got.value();
      // Values of one sender arrive in the order sent.
      EXPECT_GT(v % kEach, seen_per_thread[v / kEach]);
      seen_per_thread[v / kEach] = v % kEach;
      ++total;
    }
    co_return std::vector<int>{static_cast<int>(total)};
  };
  // Drains on this thread while the senders run; the join comes after because the drain ends only
  // once every sender copy is destroyed.
  auto got = block_on(drain(std::move(rx)));
  for (auto& t : threads) t.join();
  EXPECT_EQ(got, std::vector<int>{kThreads * kEach});
}

}  // namespace
}  // namespace async
