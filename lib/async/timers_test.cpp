/*
 * Tests timers, sleeps, timeouts, select and delayed spawns by driving a PolledExecutor by hand
 * against a ManualClock that moves only when the test advances it, so deadlines, firing order and
 * cancellations can be checked step by step. Advancing the clock fires the due timers, whose wakes
 * make tasks ready, and run() then polls them. Tracked values and Trigger leaves show when losing
 * futures and cancelled tasks are destroyed; two block_on tests use a clock advanced by another
 * thread and the steady clock.
 */
#include "lib/async/timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/async/block_on.h"
#include "lib/async/executor.h"
#include "lib/async/select.h"
#include "lib/async/task.h"
#include "lib/async/testing/probes.h"
#include "lib/async/timeout.h"

namespace async {
namespace {

using namespace std::chrono_literals;
using testing::LiveCount;
using testing::Tracked;
using testing::Trigger;

// A manual clock, its timer queue and an executor that serves the queue's sleeps.
struct TimedExecutor {
  ManualClock clock;
  // Built after the clock it attaches to and before the executor that hands it to the futures it
  // polls; reverse destruction ends the tasks before the queue.
  Timers timers{clock};
  PolledExecutor executor{&timers};

  void run() {
    while (executor.poll_ready(Waker())) {
    }
  }
};

Task<void> sleep_then_record(Duration d, int id, std::vector<int>* order) {
  co_await sleep_for(d);
  order->push_back(id);
}

TEST(Timers, FireInDeadlineOrderWithEqualDeadlinesInTheOrderSet) {
  TimedExecutor t;
  std::vector<int> order;
  const Duration sleeps[] = {30ms, 10ms, 20ms, 10ms, 0ms};
  for (int id = 0; id < 5; ++id) {
    t.executor.spawn(sleep_then_record(sleeps[id], id, &order)).detach();
  }
  t.run();
  // A zero sleep returns done at its first poll without setting a timer, so id 4 records at once
  // and four timers are pending; the clock starts at Instant{} here, so the earliest deadline is
  // 10ms.
  EXPECT_EQ(order, std::vector<int>{4});  // a zero sleep is ready at once
  EXPECT_EQ(t.timers.pending(), 4u);
  EXPECT_EQ(t.timers.next_deadline(), Instant{} + 10ms);

  t.clock.advance(9ms);
  t.run();
  EXPECT_EQ(order, std::vector<int>{4});
  // A timer fires once its deadline is at or before now, so 9ms fires nothing and the next
  // millisecond fires both 10ms sleeps, ordered between themselves by the sequence number they
  // were set with.
  t.clock.advance(1ms);
  t.run();
  EXPECT_EQ(order, (std::vector<int>{4, 1, 3}));
  t.clock.advance(100ms);
  t.run();
  EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 2, 0}));
  EXPECT_EQ(t.timers.pending(), 0u);
}

TEST(Timers, SleepCountsFromItsFirstPoll) {
  TimedExecutor t;
  std::vector<int> order;
  Task<void> task = sleep_then_record(10ms, 1, &order);
  // The deadline is read from the clock at the first poll: polled at 50ms, the sleep is due at
  // 60ms, so 59ms fires nothing and 60ms fires it.
  t.clock.advance(50ms);  // created, not yet polled: the time does not count
  t.executor.spawn(std::move(task)).detach();
  t.run();
  t.clock.advance(9ms);
  t.run();
  EXPECT_TRUE(order.empty());
  t.clock.advance(1ms);
  t.run();
  EXPECT_EQ(order, std::vector<int>{1});
}

// A test learns that a sleep has been reached from wait_for_timers, and fails at its bound
// rather than hanging when the sleep never comes (a zero bound checks once).
TEST(Timers, WaitingForTimersCountsPendingSleepsAndGivesUpAtItsBound) {
  TimedExecutor t;
  EXPECT_FALSE(t.clock.wait_for_timers(1, 0ms));
  std::vector<int> order;
  t.executor.spawn(sleep_then_record(10ms, 1, &order)).detach();
  t.run();
  EXPECT_TRUE(t.clock.wait_for_timers(1, 0ms));
  EXPECT_FALSE(t.clock.wait_for_timers(2, 0ms));
  t.clock.advance(10ms);
  t.run();
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_FALSE(t.clock.wait_for_timers(1, 0ms));
}

TEST(Timers, DestroyingASleepingTaskCancelsItsTimer) {
  TimedExecutor t;
  LiveCount count;
  {
    TaskHandle handle = t.executor.spawn(make_task([held = Tracked(count)]() -> Task<void> {
      co_await sleep_for(5s);
    }));
    t.run();
    EXPECT_EQ(t.timers.pending(), 1u);
  }
  // Destroying the handle destroyed the task and its Sleep, which cancelled the entry; pending()
  // subtracts cancelled entries even though they stay in the heap until due.
  EXPECT_EQ(t.timers.pending(), 0u);
  EXPECT_EQ(count.live.load(), 0);
  t.clock.advance(10s);
  // Passing 5s pops the cancelled entry without any wake, so no task becomes ready.
  EXPECT_FALSE(t.executor.poll_ready(Waker()));
}

TEST(Timers, ManyCancelledTimersDoNotPileUp) {
  TimedExecutor t;
  for (int round = 0; round < 10; ++round) {
    std::vector<TaskHandle> handles;
    for (int i = 0; i < 100; ++i) {
      // Each round's handles are destroyed when its iteration ends, cancelling 100 sleeps; in the
      // first round the 65th cancel finds 65 > 64 and 130 > 100, so the heap is rebuilt with its
      // 35 live entries.
      handles.push_back(t.executor.spawn(sleep_for(std::chrono::hours(1))));
    }
    t.run();
  }
  EXPECT_EQ(t.timers.pending(), 0u);
}

// A task spawned with a delay is listed at once and polled first, on its executor, once the
// delay has passed: the clock that fires the timer only makes it ready.
TEST(Timers, ASpawnWithADelayIsPolledFirstWhenItsDelayHasPassed) {
  TimedExecutor t;
  std::vector<int> order;
  auto record = [&order](int id) -> Task<void> {
    order.push_back(id);
    co_return;
  };
  const Spawner spawner = t.executor.spawner();
  spawner.spawn_after(10ms, record(1));
  spawner.spawn_after(5ms, record(2));
  spawner.spawn_after(10ms, record(3));
  t.run();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(t.executor.task_count(), 3u);
  EXPECT_EQ(t.timers.pending(), 3u);

  t.clock.advance(5ms);
  EXPECT_TRUE(t.executor.has_ready());
  EXPECT_TRUE(order.empty());
  t.run();
  EXPECT_EQ(order, std::vector<int>{2});
  t.clock.advance(4ms);
  t.run();
  EXPECT_EQ(order, std::vector<int>{2});
  t.clock.advance(1ms);
  t.run();
  // Both 10ms spawns come due together and run in the order their timers were set.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(t.executor.task_count(), 0u);
  EXPECT_EQ(t.timers.pending(), 0u);
}

// A delayed task that never started is destroyed with its executor; its timer, when it fires
// later, does nothing. A zero delay makes it ready at once.
TEST(Timers, ADelayedTaskIsDestroyedWithItsExecutorAndAZeroDelayIsReadyAtOnce) {
  ManualClock clock;
  Timers timers{clock};
  LiveCount count;
  {
    PolledExecutor executor{&timers};
    executor.spawner().spawn_after(
        1s, make_task([held = Tracked(count)]() -> Task<void> { co_return; }));
    bool ran = false;
    executor.spawner().spawn_after(0ms, make_task([&ran]() -> Task<void> {
      ran = true;
      co_return;
    }));
    EXPECT_TRUE(executor.has_ready());
    EXPECT_TRUE(executor.poll_ready(Waker()));
    EXPECT_TRUE(ran);
    EXPECT_EQ(count.live.load(), 1);
  }
  EXPECT_EQ(count.live.load(), 0);
  // The executor destroyed the delayed task, but its timer stays set until the clock reaches it;
  // firing then wakes a task that has ended and empties the queue.
  EXPECT_EQ(timers.pending(), 1u);
  clock.advance(2s);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST(Timeout, DropsTheInnerFutureWhenTheTimeIsUp) {
  TimedExecutor t;
  LiveCount count;
  Trigger<int> trigger;
  std::optional<result::Result<int, TimeoutError>> outcome;
  auto body = [](Trigger<int>::Leaf leaf, LiveCount* count, auto* out) -> Task<void> {
    auto inner = [](Trigger<int>::Leaf leaf, Tracked held) -> Task<int> {
      const int got = co_await std::move(leaf);
      co_return got + held.value();
    };
    Task<int> limited = inner(std::move(leaf), Tracked(*count, 1));
    // The first poll polls the inner task, which pends on the leaf, then sets the 5s timer; at 5s
    // Timeout::poll finds the sleep ready and resets the inner task, destroying its frame, Tracked
    // and leaf before returning the Err.
    out->emplace(co_await timeout(5s, std::move(limited)));
    // The inner task is gone by the time the awaiting coroutine goes on.
    EXPECT_EQ(count->live.load(), 0);
  };
  t.executor.spawn(body(trigger.future(), &count, &outcome)).detach();
  t.run();
  // Only the Tracked held by the inner frame is live; the argument temporary ended with its
  // statement.
  EXPECT_EQ(count.live.load(), 1);
  t.clock.advance(5s);
  t.run();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), TimeoutError::elapsed);
  EXPECT_EQ(count.live.load(), 0);
  EXPECT_FALSE(trigger.future_alive());
}

TEST(Timeout, InnerFutureThatFinishesInTimeWinsAndCancelsTheTimer) {
  TimedExecutor t;
  Trigger<int> trigger;
  std::optional<result::Result<int, TimeoutError>> outcome;
  auto body = [](Trigger<int>::Leaf leaf, auto* out) -> Task<void> {
    out->emplace(co_await timeout(5s, std::move(leaf)));
  };
  t.executor.spawn(body(trigger.future(), &outcome)).detach();
  t.run();
  t.clock.advance(4s);
  trigger.fire(3);
  t.run();
  ASSERT_TRUE(outcome.has_value() && outcome->ok());
  EXPECT_EQ(outcome->value(), 3);
  // The timer is cancelled only when the Timeout, owned by the co_await's awaiter, is destroyed at
  // the end of that statement, taking its Sleep with it.
  EXPECT_EQ(t.timers.pending(), 0u);
}

TEST(Select, YieldsTheFirstToFinishAndDropsTheOther) {
  struct Case {
    const char* name;
    bool fire_a;
    bool fire_b;
    std::size_t winner;
  };
  // With both fired before the second pass, a is polled first at every poll, so it wins.
  const Case cases[] = {
      {"a first", true, false, 0},
      {"b first", false, true, 1},
      {"both ready: a wins", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trigger<int> a;
    Trigger<std::string> b;
    PolledExecutor executor;
    std::optional<std::variant<int, std::string>> outcome;
    auto body = [](Trigger<int>::Leaf a, Trigger<std::string>::Leaf b, auto* out) -> Task<void> {
      out->emplace(co_await select(std::move(a), std::move(b)));
    };
    executor.spawn(body(a.future(), b.future(), &outcome)).detach();
    executor.poll_ready(Waker());
    if (c.fire_a) a.fire(1);
    if (c.fire_b) b.fire("b");
    executor.poll_ready(Waker());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->index(), c.winner);
    // Winner and loser both live in the Select, which is destroyed with its awaiter once the
    // co_await statement ends.
    EXPECT_FALSE(a.future_alive());
    EXPECT_FALSE(b.future_alive());
  }
}

TEST(BlockOn, WaitsForAManualClockAdvancedByAnotherThread) {
  ManualClock clock;
  std::thread advancer([&] {
    // Advancing only after the timer is set matters, since the sleep counts from its first poll;
    // exactly 2500ms fires it because a deadline equal to now is due.
    EXPECT_TRUE(clock.wait_for_timers(1));
    clock.advance(2500ms);
  });
  auto body = []() -> Task<int> {
    co_await sleep_for(2500ms);
    co_return 1;
  };
  EXPECT_EQ(block_on(body(), clock), 1);
  advancer.join();
}

TEST(BlockOn, ZeroSleepOnTheSteadyClockCompletesAtOnce) {
  auto body = []() -> Task<int> {
    // A zero duration returns done in Sleep::poll before any timer is set, so the task completes
    // at its first poll.
    co_await sleep_for(0ms);
    co_return 2;
  };
  EXPECT_EQ(block_on(body()), 2);
}

}  // namespace
}  // namespace async
