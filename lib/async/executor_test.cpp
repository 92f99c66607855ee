/*
 * Tests of PolledExecutor against the rules its header states: wakes coalesce into one poll, a
 * wake during a poll defers to the next call, and wakes after the end are ignored. They also cover
 * when a cancelled or abandoned future is destroyed, how failures are logged, and what a Join
 * reports. Each test drives the executor by hand: spawn, call poll_ready() with an outer waker (a
 * WakeCounter, a Parker's waker or an empty Waker), change a trigger or handle, and call
 * poll_ready() again. Futures carry Tracked values, so a LiveCount falling to zero shows that
 * their state was destroyed.
 */
#include "lib/async/executor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/async/block_on.h"
#include "lib/async/clock.h"
#include "lib/async/parker.h"
#include "lib/async/task.h"
#include "lib/async/testing/probes.h"
#include "lib/async/timers.h"
#include "lib/async/unbounded.h"

namespace async {
namespace {

using testing::LiveCount;
using testing::Tracked;
using testing::Trigger;
using testing::WakeCounter;

// Awaits the trigger, then records that it finished.
Task<void> await_then_mark(Trigger<int>::Leaf leaf, bool* finished) {
  co_await std::move(leaf);
  *finished = true;
}

TEST(PolledExecutor, ManyWakesBeforeThePollRunTheTaskOnce) {
  PolledExecutor executor;
  Trigger<int> trigger;
  bool finished = false;
  TaskHandle handle = executor.spawn(await_then_mark(trigger.future(), &finished));
  WakeCounter outer;
  // Spawning schedules the first poll, so this call polls the new task; it stays pending on the
  // trigger.
  EXPECT_TRUE(executor.poll_ready(outer.waker()));
  EXPECT_EQ(trigger.polls(), 1);
  EXPECT_FALSE(executor.poll_ready(outer.waker()));  // nothing woke it

  // Five nudges land before any poll, yet the task is queued once, so the next call polls it once:
  // polls goes from 1 to 2, not 6. The outer waker is checked only for at least one wake.
  for (int i = 0; i < 5; ++i) trigger.nudge();
  EXPECT_GE(outer.wakes(), 1);
  EXPECT_TRUE(executor.poll_ready(outer.waker()));
  EXPECT_EQ(trigger.polls(), 2);
  EXPECT_FALSE(executor.has_ready());
  EXPECT_FALSE(finished);

  trigger.fire(1);
  EXPECT_TRUE(executor.poll_ready(outer.waker()));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(handle.finished());
  // The finished task leaves the count when the call that completed it returns, so this reads zero
  // here.
  EXPECT_EQ(executor.task_count(), 0u);
}

TEST(PolledExecutor, WakeDuringItsPollRunsTheTaskAgainOnTheNextCall) {
  PolledExecutor executor;
  int polls = 0;
  TaskHandle handle = executor.spawn(poll_fn<void>([&polls](Context& cx) -> Poll<void> {
    // Polls 1 and 2 wake themselves and return pending; poll 3 completes, so exactly three calls
    // poll it.
    if (++polls == 3) return Poll<void>::done();
    cx.waker().wake();  // woken while being polled
    return Pending{};
  }));
  WakeCounter outer;
  EXPECT_TRUE(executor.poll_ready(outer.waker()));
  // The wake made during the poll is queued for the next call, not this one, so has_ready() is
  // true after the call returns.
  EXPECT_EQ(polls, 1);  // not polled twice within one call
  EXPECT_TRUE(executor.has_ready());
  // That self-wake is the one event that made the task ready, so the outer waker counts exactly
  // one wake.
  EXPECT_EQ(outer.wakes(), 1);
  EXPECT_TRUE(executor.poll_ready(outer.waker()));
  EXPECT_TRUE(executor.poll_ready(outer.waker()));
  EXPECT_EQ(polls, 3);
  EXPECT_TRUE(handle.finished());
  EXPECT_FALSE(executor.poll_ready(outer.waker()));
}

TEST(PolledExecutor, WakingAFinishedOrCancelledTaskDoesNothing) {
  struct Case {
    const char* name;
    bool cancel;  // else the task completes
  };
  for (const Case& c : {Case{"finished", false}, Case{"cancelled", true}}) {
    SCOPED_TRACE(c.name);
    PolledExecutor executor;
    std::optional<Waker> kept;
    bool complete = false;
    TaskHandle handle = executor.spawn(poll_fn<void>([&](Context& cx) -> Poll<void> {
      // The waker is stored at every poll, so the test can wake the task after it completed or was
      // cancelled.
      kept = cx.waker();
      if (complete) return Poll<void>::done();
      return Pending{};
    }));
    WakeCounter outer;
    executor.poll_ready(outer.waker());
    if (c.cancel) {
      handle.cancel();
    } else {
      complete = true;
      kept->wake();
      executor.poll_ready(outer.waker());
    }
    ASSERT_TRUE(kept.has_value());
    // A wake after the end schedules nothing: has_ready() and poll_ready() both report no work,
    // and no task is counted.
    kept->wake();
    EXPECT_FALSE(executor.has_ready());
    EXPECT_FALSE(executor.poll_ready(outer.waker()));
    EXPECT_EQ(executor.task_count(), 0u);
  }
}

// A task that finished earlier in the same poll_ready call stays with its executor until the
// call returns; a wake or cancel reaching it in that window must neither run nor free it again.
TEST(PolledExecutor, WakeOrCancelOfATaskFinishedEarlierInTheSameCallDoesNothing) {
  LiveCount count;
  PolledExecutor executor;
  std::optional<Waker> first_waker;
  int first_polls = 0;
  std::optional<TaskHandle> first = executor.spawn(
      poll_fn<void>([&, held = Tracked(count)](Context& cx) -> Poll<void> {
        ++first_polls;
        first_waker = cx.waker();
        return Poll<void>::done();
      }));
  bool first_finished_when_seen = false;
  // Spawned second, this task runs later in the same batch as the first, which has already
  // completed, and wakes and cancels that finished task.
  executor.spawn(poll_fn<void>([&](Context&) -> Poll<void> {
    first_finished_when_seen = first->finished();
    first_waker->wake();
    first_waker->wake();
    first->cancel();
    return Poll<void>::done();
  })).detach();
  EXPECT_TRUE(executor.poll_ready(Waker()));
  EXPECT_TRUE(first_finished_when_seen);
  // The first future was destroyed when it completed, and neither the two wakes nor the cancel
  // brought it back.
  EXPECT_EQ(count.live.load(), 0);
  EXPECT_FALSE(executor.has_ready());
  EXPECT_FALSE(executor.poll_ready(Waker()));
  EXPECT_EQ(first_polls, 1);
  EXPECT_EQ(executor.task_count(), 0u);
  first_waker->wake();  // after the executor let go of the task
  first_waker.reset();
}

Task<void> hold_while_waiting(LiveCount* count, Trigger<int>::Leaf leaf) {
  // Held across the suspension, so count.live is 1 while the coroutine waits and 0 once its frame
  // is destroyed.
  Tracked held(*count);
  co_await std::move(leaf);
}

TEST(PolledExecutor, DroppingTheHandleDestroysThePendingTask) {
  LiveCount count;
  Trigger<int> trigger;
  PolledExecutor executor;
  {
    TaskHandle handle = executor.spawn(hold_while_waiting(&count, trigger.future()));
    executor.poll_ready(Waker());
    EXPECT_EQ(count.live.load(), 1);
  }
  // Leaving the scope destroyed the handle, which cancelled the task on this thread, so its state
  // is already gone.
  EXPECT_EQ(count.live.load(), 0);
  EXPECT_FALSE(trigger.future_alive());
  // Firing after cancellation reaches no task, so the next call runs nothing.
  trigger.fire(1);
  EXPECT_FALSE(executor.poll_ready(Waker()));
}

TEST(PolledExecutor, TaskCancelledDuringItsOwnPollIsDestroyedAfterThePoll) {
  LiveCount count;
  PolledExecutor executor;
  std::optional<TaskHandle> handle;
  bool alive_after_cancel = false;
  handle = executor.spawn(poll_fn<void>([&, held = Tracked(count)](Context&) -> Poll<void> {
    handle->cancel();
    alive_after_cancel = count.live.load() > 0;  // still inside the poll
    return Pending{};
  }));
  executor.poll_ready(Waker());
  EXPECT_TRUE(alive_after_cancel);
  // The deferred destruction happened when the poll returned, and the task was unlisted by the
  // time poll_ready() returned.
  EXPECT_EQ(count.live.load(), 0);
  EXPECT_EQ(executor.task_count(), 0u);
}

TEST(PolledExecutor, ForeignThreadWakeUnparksTheLoopThatPollsIt) {
  PolledExecutor executor;
  Trigger<int> trigger;
  bool finished = false;
  executor.spawn(await_then_mark(trigger.future(), &finished)).detach();
  Parker parker;
  const Waker loop_waker = parker.waker();
  EXPECT_TRUE(executor.poll_ready(loop_waker));
  std::thread foreign([&] { trigger.fire(1); });
  // The loop: park until woken, poll what is ready, until the task is done.
  while (!finished) {
    // The loop parks only after a call that ran nothing; the fire on the foreign thread wakes the
    // task, which wakes loop_waker and ends the park.
    if (!executor.poll_ready(loop_waker)) parker.park();
  }
  foreign.join();
  EXPECT_EQ(executor.task_count(), 0u);
}

TEST(PolledExecutor, DestroyingTheExecutorDestroysUnfinishedTasks) {
  LiveCount count;
  {
    PolledExecutor executor;
    // Two tasks that wait on each other through a channel: a reference cycle through the
    // receiver's stored waker that only the executor can break.
    auto [tx, rx] = unbounded<Tracked>();
    executor.spawn(make_task([rx = std::move(rx), held = Tracked(count)]() mutable -> Task<void> {
      while (true) {
        auto got = co_await rx.recv();
        if (!got.ok()) break;
      }
    })).detach();
    executor.spawn(make_task([tx = tx, held = Tracked(count)]() -> Task<void> {
      co_await pending<void>();
    })).detach();
    // After this send and one poll, the receiver waits for more and the sender task pends forever,
    // so both stay alive with Tracked values held.
    tx.send(Tracked(count));
    executor.poll_ready(Waker());
    EXPECT_EQ(executor.task_count(), 2u);
    EXPECT_GT(count.live.load(), 0);
  }
  // Destroying the executor destroyed both unfinished tasks, cycle included.
  EXPECT_EQ(count.live.load(), 0);
}

// Run under ThreadSanitizer in CI: a delayed spawn on one thread races the destruction of its
// executor and then of the executor's timers on another (the shape of a runtime's shutdown,
// without a worker thread per round). Either the close drops the listed task, or the spawn
// finds the executor closed and drops it; the timers are never touched once closed, and
// nothing outlives the round.
TEST(PolledExecutor, ADelayedSpawnRacingTheExecutorsDestructionIsDestroyedEitherWay) {
  constexpr int kRounds = 10000;
  ManualClock clock;
  LiveCount count;
  auto [spawner_tx, spawner_rx] = unbounded<Spawner>();
  auto [done_tx, done_rx] = unbounded<int>();
  // The spawn delay is never reached because the ManualClock is never advanced, so whether the
  // close drops the task or the closed spawn drops it, its end comes from destruction alone.
  std::thread spawning([&count, rx = std::move(spawner_rx), done = std::move(done_tx)]() mutable {
    while (true) {
      auto spawner = block_on(rx.recv());
      if (!spawner.ok()) return;
      spawner.value().spawn_after(
          std::chrono::seconds(1),
          make_task([held = Tracked(count)]() -> Task<void> { co_return; }));
      done.send(1);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    auto timers = std::make_unique<Timers>(clock);
    auto executor = std::make_unique<PolledExecutor>(timers.get());
    spawner_tx.send(executor->spawner());
    // The executor is destroyed before its timers, which the header requires to outlive the
    // executor's tasks.
    executor.reset();
    timers.reset();
    // Waiting for the spawning thread's report makes the spawn_after() call of this round complete
    // before the count is checked.
    ASSERT_TRUE(block_on(done_rx.recv()).ok());
    ASSERT_EQ(count.live.load(), 0) << "round " << round;
  }
  { auto gone = std::move(spawner_tx); }
  spawning.join();
}

TEST(PolledExecutor, SpawnsFromOtherThreadsRunOnThePollingThread) {
  PolledExecutor executor;
  Spawner spawner = executor.spawner();
  const auto polling_thread = std::this_thread::get_id();
  int ran_here = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        // Four threads times 25 spawns give the 100 tasks the final check counts.
        spawner.spawn(poll_fn<void>([&](Context&) -> Poll<void> {
          if (std::this_thread::get_id() == polling_thread) ++ran_here;
          return Poll<void>::done();
        }));
      }
    });
  }
  for (auto& t : threads) t.join();
  // The threads are joined first, so all 100 tasks are ready when the first call begins and run in
  // it; the next call runs nothing and ends the loop.
  while (executor.poll_ready(Waker())) {
  }
  EXPECT_EQ(ran_here, 100);
}

// Throws `what` once the trigger fires (or at once without one).
Task<void> throw_when(std::optional<Trigger<int>::Leaf> leaf, std::string what) {
  // With no trigger the coroutine throws at its first poll.
  if (leaf) co_await std::move(*leaf);
  throw std::runtime_error(what);
}

TEST(PolledExecutor, ATaskThatThrowsIsLoggedAndEndsAsFailedWhileTheOthersGoOn) {
  PolledExecutor executor;
  Trigger<int> fails_later;
  Trigger<int> other;
  bool other_finished = false;
  TaskHandle at_once = executor.spawn(throw_when(std::nullopt, "bad answer"));
  TaskHandle later = executor.spawn(throw_when(fails_later.future(), "bad body"));
  TaskHandle fine = executor.spawn(await_then_mark(other.future(), &other_finished));
  WakeCounter outer;

  ::testing::internal::CaptureStderr();
  // This call polls all three: at_once throws, while later and fine pend on their triggers.
  EXPECT_TRUE(executor.poll_ready(outer.waker()));
  fails_later.fire(1);
  EXPECT_TRUE(executor.poll_ready(outer.waker()));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // One line per failure, in the order the tasks threw, with "an executor" naming the
  // PolledExecutor.
  EXPECT_EQ(log,
            "async: a task of an executor failed: bad answer\n"
            "async: a task of an executor failed: bad body\n");

  EXPECT_TRUE(at_once.finished() && at_once.failed());
  EXPECT_TRUE(later.finished() && later.failed());
  EXPECT_FALSE(fine.finished() || fine.failed());
  // The two failed tasks are no longer counted; only fine remains.
  EXPECT_EQ(executor.task_count(), 1u);
  other.fire(2);
  EXPECT_TRUE(executor.poll_ready(outer.waker()));
  EXPECT_TRUE(other_finished);
  EXPECT_TRUE(fine.finished());
  EXPECT_FALSE(fine.failed()) << "a task that completes did not fail";
}

// How a joined task ends.
enum class Ending { completes, throws, executor_destroyed };

// Awaits the trigger, then completes or throws.
Task<void> end_as(Trigger<int>::Leaf leaf, Ending ending) {
  co_await std::move(leaf);
  // Ending::executor_destroyed behaves like completes here; that case never fires the trigger, so
  // the executor's destruction ends the task.
  if (ending == Ending::throws) throw std::runtime_error("bad body");
}

TEST(PolledExecutor, AJoinTellsItsWaiterHowTheTaskEndedAndWakesOnlyTheNewestWaker) {
  using Outcome = Join::Output;
  struct Case {
    const char* name;
    Ending ending;
    bool join_before_end;
    Outcome expected;
  };
  const Case cases[] = {
      {"completes, joined while pending", Ending::completes, true, Outcome()},
      {"completes, joined after", Ending::completes, false, Outcome()},
      {"throws, joined while pending", Ending::throws, true, result::Err{JoinError::failed}},
      {"throws, joined after", Ending::throws, false, result::Err{JoinError::failed}},
      {"executor destroyed, joined while pending", Ending::executor_destroyed, true,
       result::Err{JoinError::cancelled}},
      {"executor destroyed, joined after", Ending::executor_destroyed, false,
       result::Err{JoinError::cancelled}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PolledExecutor> executor(std::in_place);
    Trigger<int> trigger;
    // The Join owns the handle, so it keeps the task joinable without cancelling it.
    Join join = executor->spawn(end_as(trigger.future(), c.ending)).join();
    EXPECT_TRUE(executor->poll_ready(Waker()));
    WakeCounter stale;
    WakeCounter joiner;
    Context stale_cx(stale.waker());
    Context cx(joiner.waker());
    if (c.join_before_end) {
      // Polling with stale then with cx registers cx's waker last; as the newest it is the only
      // one woken at the end.
      EXPECT_FALSE(join.poll(stale_cx).ready());
      EXPECT_FALSE(join.poll(cx).ready());
    }
    ::testing::internal::CaptureStderr();
    if (c.ending == Ending::executor_destroyed) {
      // Destroying the executor cancels the pending task, which the join then reports as
      // JoinError::cancelled.
      executor.reset();
    } else {
      trigger.fire(0);
      EXPECT_TRUE(executor->poll_ready(Waker()));
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(trigger.future_alive()) << "the future is gone before the join answers";
    EXPECT_EQ(stale.wakes(), 0);
    // The joiner is woken once, at the end, only if it registered while the task was pending; a
    // join polled after the end just reads the outcome.
    EXPECT_EQ(joiner.wakes(), c.join_before_end ? 1 : 0);
    Poll<Outcome> got = join.poll(cx);
    ASSERT_TRUE(got.ready());
    EXPECT_EQ(got.take(), c.expected);
  }
}

}  // namespace
}  // namespace async
