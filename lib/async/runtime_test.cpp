/*
 * Tests Runtime end to end. Each test builds a runtime through make_runtime, spawns tasks from the
 * test thread, from other threads or from tasks, and reads their results back over oneshot or
 * unbounded channels with block_on on the test thread. Tests that control time pass a ManualClock
 * and advance it, after first waiting until the worker has set the expected number of timers. The
 * others check the worker thread's name, that tasks resume on the worker, that shutdown destroys
 * pending and later futures, that failures are logged, and what a join reports.
 */
#include "lib/async/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/async/block_on.h"
#include "lib/async/oneshot.h"
#include "lib/async/task.h"
#include "lib/async/timeout.h"
#include "lib/async/testing/probes.h"
#include "lib/async/unbounded.h"

namespace async {
namespace {

using namespace std::chrono_literals;
using testing::LiveCount;
using testing::Tracked;
using testing::Trigger;

// Wraps Runtime::create for tests; a ManualClock passed here must outlive the returned runtime, as
// create requires of its clock.
Runtime make_runtime(std::string name, Clock& clock = steady_clock()) {
  auto built = Runtime::create(std::move(name), clock);
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

TEST(Runtime, WorkerThreadCarriesTheNameCutToFifteenBytes) {
  struct Case {
    const char* name;
    const char* thread_name;
  };
  // The second name is 22 bytes long and is cut to its first 15; the first is exactly 15 bytes and
  // stays whole, and a one-byte name is untouched.
  const Case cases[] = {
      {"velmorant-timer", "velmorant-timer"},
      {"velmorant-notes-engine", "velmorant-notes"},
      {"w", "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime runtime = make_runtime(c.name);
    EXPECT_EQ(runtime.name(), c.name);
    auto [tx, rx] = oneshot<std::string>();
    runtime.spawn(make_task([tx = std::move(tx)]() mutable -> Task<void> {
      // Read inside the task, so it names the thread that ran the task; 32 bytes leaves room for a
      // 15-byte name and its terminator.
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      tx.send(name);
      co_return;
    }));
    // block_on drives the receiver on the test thread until the task sends; each iteration's
    // runtime is destroyed at the end of that iteration, which shuts its worker down.
    auto got = block_on(std::move(rx));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), c.thread_name);
  }
}

TEST(Runtime, ForeignWakeResumesTheTaskOnTheWorkerNotTheWakingThread) {
  Runtime runtime = make_runtime("wake-test");
  Trigger<int> trigger;
  auto [started_tx, started_rx] = oneshot<std::thread::id>();
  auto [done_tx, done_rx] = oneshot<std::thread::id>();
  // Awaiting leaf suspends the task until the trigger is fired from the foreign thread below.
  runtime.spawn(make_task([leaf = trigger.future(), started_tx = std::move(started_tx),
                           done_tx = std::move(done_tx)]() mutable -> Task<void> {
    started_tx.send(std::this_thread::get_id());
    co_await std::move(leaf);
    done_tx.send(std::this_thread::get_id());
  }));
  // The worker's id, which the task sent before it awaited leaf.
  const auto worker = block_on(std::move(started_rx)).value();
  std::thread::id waker_thread;
  std::thread foreign([&] {
    waker_thread = std::this_thread::get_id();
    trigger.fire(1);
  });
  const auto resumed_on = block_on(std::move(done_rx)).value();
  foreign.join();
  // The foreign thread's write to waker_thread is visible here because join() came before this
  // read.
  EXPECT_EQ(resumed_on, worker);
  EXPECT_NE(resumed_on, waker_thread);
}

TEST(Runtime, SpawnsFromManyThreadsAllRun) {
  Runtime runtime = make_runtime("spawn-test");
  auto [tx, rx] = unbounded<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread takes its own copy of tx and each task copies it again; the channel closes only
    // when every copy, the test's included, is gone.
    threads.emplace_back([&runtime, tx = tx] {
      for (int i = 0; i < 100; ++i) {
        runtime.spawn(make_task([tx, i]() -> Task<void> {
          tx.send(i);
          co_return;
        }));
      }
    });
  }
  for (auto& t : threads) t.join();
  { auto gone = std::move(tx); }
  // Counts messages until recv() fails, which happens once the channel is drained and every sender
  // is gone: the test's was dropped just above, each thread's went with its joined thread, and
  // each task's ends with its task.
  auto count_all = [](UnboundedReceiver<int> rx) -> Task<int> {
    int n = 0;
    while ((co_await rx.recv()).ok()) ++n;
    co_return n;
  };
  // 4 threads times 100 spawns gives 400 sends, all counted only if every spawned task ran.
  EXPECT_EQ(block_on(count_all(std::move(rx))), 400);
}

TEST(Runtime, TimersFollowItsClock) {
  ManualClock clock;
  Runtime runtime = make_runtime("timer-test", clock);
  auto [tx, rx] = unbounded<int>();
  // Spawned in the order 3, 1, 2, so the order of arrival reflects the deadlines rather than the
  // order of spawning.
  for (int id : {3, 1, 2}) {
    runtime.spawn(make_task([tx = tx, id]() -> Task<void> {
      co_await sleep_for(std::chrono::seconds(id));
      tx.send(id);
    }));
  }
  { auto gone = std::move(tx); }
  // Waits until all three tasks have set their timers, so the advances below apply to every sleep.
  ASSERT_TRUE(clock.wait_for_timers(3));
  // At 1.5 s only the 1 s sleep is due, so exactly one value arrives and try_recv then finds the
  // channel empty.
  clock.advance(1500ms);
  EXPECT_EQ(block_on(rx.recv()).value(), 1);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
  // At 11.5 s the 2 s and 3 s sleeps are both due; once those tasks end with their senders, the
  // channel reports closed.
  clock.advance(10s);
  EXPECT_EQ(block_on(rx.recv()).value(), 2);
  EXPECT_EQ(block_on(rx.recv()).value(), 3);
  EXPECT_EQ(block_on(rx.recv()).error(), RecvError::closed);
}

TEST(Runtime, ShutdownDestroysWaitingTasksAndLaterSpawns) {
  ManualClock clock;
  LiveCount count;
  Runtime runtime = make_runtime("shutdown-test", clock);
  auto [keep_tx, keep_rx] = oneshot<int>();
  runtime.spawn(make_task([held = Tracked(count)]() -> Task<void> { co_await sleep_for(1h); }));
  runtime.spawn(make_task([held = Tracked(count), rx = std::move(keep_rx)]() mutable -> Task<void> {
    auto got = co_await std::move(rx);
    (void)got;
  }));
  runtime.spawn(make_task([held = Tracked(count)]() -> Task<void> { co_await pending<void>(); }));
  // Only the first task sets a timer; waiting for it means that task has been polled before
  // shutdown.
  ASSERT_TRUE(clock.wait_for_timers(1));
  runtime.shutdown();
  // No Tracked value is left, so shutdown destroyed every waiting future with its captures; the
  // second task's receiver went with it, so keep_tx sees its receiver gone.
  EXPECT_EQ(count.live.load(), 0);
  EXPECT_TRUE(keep_tx.is_closed());

  // A spawn after shutdown is destroyed without being polled, so the count never rises.
  runtime.spawn(make_task([held = Tracked(count)]() -> Task<void> { co_return; }));
  EXPECT_EQ(count.live.load(), 0);
  runtime.shutdown();  // idempotent
}

// Delayed spawns from another thread run on the worker in the order of their deadlines; one
// whose deadline comes before every other timer shortens the worker's wait (a real clock here:
// the worker waits for the hour-long timer when the short one is set).
TEST(Runtime, DelayedSpawnsRunOnTheWorkerInDeadlineOrder) {
  ManualClock clock;
  Runtime runtime = make_runtime("delayed-spawn", clock);
  auto [tx, rx] = unbounded<std::pair<int, std::thread::id>>();
  for (int id : {3, 1, 2}) {
    // Each spawn_after lists the task and sets a timer on the runtime's timers; the task's first
    // poll is scheduled when that timer fires.
    runtime.spawner().spawn_after(std::chrono::seconds(id),
                                  make_task([tx = tx, id]() -> Task<void> {
                                    tx.send({id, std::this_thread::get_id()});
                                    co_return;
                                  }));
  }
  { auto gone = std::move(tx); }
  // 1.5 s passes only the 1 s deadline.
  clock.advance(1500ms);
  const auto first = block_on(rx.recv()).value();
  EXPECT_EQ(first.first, 1);
  // Advancing fires the due timer, yet the task ran on another thread, not on the one that
  // advanced the clock.
  EXPECT_NE(first.second, std::this_thread::get_id());
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
  clock.advance(10s);
  EXPECT_EQ(block_on(rx.recv()).value().first, 2);
  EXPECT_EQ(block_on(rx.recv()).value().first, 3);
  EXPECT_EQ(block_on(rx.recv()).error(), RecvError::closed);
}

TEST(Runtime, ADelayedSpawnEarlierThanEveryTimerWakesTheWaitingWorker) {
  Runtime runtime = make_runtime("earlier-timer");
  auto [late_tx, late_rx] = oneshot<int>();
  runtime.spawner().spawn_after(1h, make_task([tx = std::move(late_tx)]() mutable -> Task<void> {
    tx.send(1);
    co_return;
  }));
  auto [tx, rx] = oneshot<int>();
  // The 1 ms timer may be set while the worker is already waiting for the hour-long one; a new
  // earliest deadline interrupts that wait through WorkerInterrupt, without which this task would
  // not run for an hour.
  runtime.spawner().spawn_after(1ms, make_task([tx = std::move(tx)]() mutable -> Task<void> {
    tx.send(2);
    co_return;
  }));
  // Bounded: a worker left waiting for the hour fails here.
  auto got = block_on(timeout(60s, std::move(rx)));
  // got is the timeout's result wrapping the oneshot's result, hence value().value().
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value().value(), 2);
  runtime.shutdown();
  // Shutdown destroyed the still-waiting hour-long task together with its sender, so late_rx
  // reports closed.
  EXPECT_TRUE(block_on(std::move(late_rx)).error() == RecvError::closed);
}

TEST(Runtime, ADelayedSpawnAfterShutdownIsDestroyedAtOnce) {
  ManualClock clock;
  LiveCount count;
  Runtime runtime = make_runtime("delayed-after-shutdown", clock);
  runtime.spawner().spawn_after(
      1s, make_task([held = Tracked(count)]() -> Task<void> { co_return; }));
  // The listed cell holds the future until its timer fires, so its Tracked capture is still live.
  EXPECT_EQ(count.live.load(), 1);
  runtime.shutdown();
  EXPECT_EQ(count.live.load(), 0);
  // The queue is closed now, so the cell is dropped at once instead of a timer being set.
  runtime.spawner().spawn_after(
      1s, make_task([held = Tracked(count)]() -> Task<void> { co_return; }));
  EXPECT_EQ(count.live.load(), 0);
}

// A spawner outlives its runtime: a delayed spawn then destroys the future at once and reads
// neither the runtime's timers nor its clock, which are gone.
TEST(Runtime, ADelayedSpawnAfterTheRuntimeIsDestroyedIsDestroyedAtOnce) {
  LiveCount count;
  std::optional<Spawner> spawner;
  {
    // clock is destroyed with this scope, before the spawn below, which must therefore not read
    // it.
    ManualClock clock;
    Runtime runtime = make_runtime("delayed-after-destroy", clock);
    spawner = runtime.spawner();
  }
  // Destroying the runtime shut it down and closed its queue, so the future is destroyed at once.
  spawner->spawn_after(1s, make_task([held = Tracked(count)]() -> Task<void> { co_return; }));
  EXPECT_EQ(count.live.load(), 0);
}

TEST(Runtime, TaskSpawnsOntoItsOwnRuntime) {
  Runtime runtime = make_runtime("nested-spawn");
  auto [tx, rx] = oneshot<int>();
  Spawner spawner = runtime.spawner();
  // The captured spawner lets the outer task spawn onto its own runtime from the worker.
  runtime.spawn(make_task([spawner, tx = std::move(tx)]() mutable -> Task<void> {
    spawner.spawn(make_task([tx = std::move(tx)]() mutable -> Task<void> {
      tx.send(11);
      co_return;
    }));
    co_return;
  }));
  EXPECT_EQ(block_on(std::move(rx)).value(), 11);
}

TEST(Runtime, ATaskThatThrowsIsLoggedAndTheRuntimeRunsTheNextOne) {
  Runtime runtime = make_runtime("failing-tasks");
  ::testing::internal::CaptureStderr();
  runtime.spawn(make_task([]() -> Task<void> {
    co_await sleep_for(0ms);
    throw std::runtime_error("unreadable metadata");
  }));
  auto [tx, rx] = oneshot<int>();
  runtime.spawn(make_task([tx = std::move(tx)]() mutable -> Task<void> {
    co_await sleep_for(0ms);
    tx.send(5);
  }));
  auto got = block_on(std::move(rx));
  // Shutdown joins the worker before stderr is read, so no later write can miss the capture.
  runtime.shutdown();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "async: a task of \"failing-tasks\" failed: unreadable metadata\n");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), 5);
}

TEST(Runtime, AJoinedTaskTellsItsWaiterWhetherItCompletedFailedOrWasDropped) {
  Runtime runtime = make_runtime("joined-tasks");
  ::testing::internal::CaptureStderr();
  TaskHandle fails = runtime.spawn_with_handle(make_task([]() -> Task<void> {
    co_await sleep_for(0ms);
    throw std::runtime_error("bad body");
  }));
  TaskHandle completes = runtime.spawn_with_handle(make_task([]() -> Task<void> {
    co_await sleep_for(0ms);
  }));
  Trigger<int> never;
  // Only the Join is kept; the trigger is never fired, so the task is still waiting when shutdown
  // comes.
  Join dropped = runtime.spawn_with_handle(never.future()).join();

  // A throw reaches the joiner as JoinError::failed, besides being logged.
  EXPECT_EQ(block_on(std::move(fails).join()), Join::Output(result::Err{JoinError::failed}));
  EXPECT_TRUE(block_on(std::move(completes).join()).ok());
  // A waiter on another thread learns that shutdown dropped its task.
  std::optional<Join::Output> dropped_outcome;
  // block_on runs on a separate thread so the test thread can shut the runtime down while the join
  // is still waiting.
  std::thread waiter([&] { dropped_outcome = block_on(std::move(dropped)); });
  runtime.shutdown();
  waiter.join();
  ASSERT_TRUE(dropped_outcome.has_value());
  // cancelled is what a join reports for a task that shutdown destroyed.
  EXPECT_EQ(*dropped_outcome, Join::Output(result::Err{JoinError::cancelled}));
  // After shutdown the future is dropped unpolled, and the join says so.
  EXPECT_EQ(block_on(runtime.spawn_with_handle(never.future()).join()),
            Join::Output(result::Err{JoinError::cancelled}));
  // Only the throwing task writes to stderr; the completed and dropped tasks write nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "async: a task of \"joined-tasks\" failed: bad body\n");
}

}  // namespace
}  // namespace async
