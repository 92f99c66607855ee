/*
 * Exercises Task<T> by polling it by hand, one poll_once call at a time, with a WakeCounter's
 * waker, so each test sees exactly how many polls and wakes a scenario takes. The probes make
 * frames observable: a Trigger leaf pends until the test fires it and reports its polls and its
 * destruction, and Tracked objects counted by a LiveCount show which frames and captures are still
 * alive.
 */
#include "lib/async/task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lib/async/future.h"
#include "lib/async/testing/probes.h"

namespace async {
namespace {

using testing::LiveCount;
using testing::Tracked;
using testing::Trigger;
using testing::WakeCounter;

// A fresh Context per call is enough: the task keeps the pointer only while poll runs and resets
// it to null afterwards.
template <class T>
Poll<T> poll_once(Task<T>& task, const Waker& waker) {
  Context cx(waker);
  return task.poll(cx);
}

TEST(Task, RunsNothingUntilFirstPoll) {
  bool started = false;
  auto body = [](bool* flag) -> Task<int> {
    *flag = true;
    co_return 7;
  };
  // Calling the coroutine only builds the frame and stops at initial_suspend, so the write through
  // flag waits for the first poll.
  Task<int> task = body(&started);
  EXPECT_FALSE(started);
  WakeCounter wakes;
  auto r = poll_once(task, wakes.waker());
  EXPECT_TRUE(started);
  ASSERT_TRUE(r.ready());
  EXPECT_EQ(r.take(), 7);
}

Task<int> add_after(Trigger<int>::Leaf leaf, int base) {
  const int got = co_await std::move(leaf);
  co_return base + got;
}

Task<std::string> outer(Trigger<int>::Leaf leaf) {
  // ready(1) completes at its first poll, so await_suspend returns false and nothing suspends
  // here; once the leaf yields 41 the sum is 1 + 41 = 42.
  const int ready_value = co_await ready(1);
  const int sum = co_await add_after(std::move(leaf), ready_value);
  co_return std::to_string(sum);
}

TEST(Task, WaitsOnNestedLeafAndResumesWithItsValue) {
  Trigger<int> trigger;
  Task<std::string> task = outer(trigger.future());
  WakeCounter wakes;
  // The first poll runs outer through ready(1) into add_after, which polls the leaf once and
  // pends; outer keeps add_after's awaiter as its pending_poll.
  EXPECT_FALSE(poll_once(task, wakes.waker()).ready());
  EXPECT_EQ(trigger.polls(), 1);
  // A poll without progress re-polls only the pending leaf.
  EXPECT_FALSE(poll_once(task, wakes.waker()).ready());
  EXPECT_EQ(trigger.polls(), 2);
  // No wakes yet: the leaf only stores the waker of its latest poll.
  EXPECT_EQ(wakes.wakes(), 0);

  // fire stores 41 and wakes the waker kept from the second poll, hence one wake; the next poll
  // finds the leaf ready and runs both frames to the end.
  trigger.fire(41);
  EXPECT_EQ(wakes.wakes(), 1);
  auto r = poll_once(task, wakes.waker());
  ASSERT_TRUE(r.ready());
  EXPECT_EQ(r.take(), "42");
}

Task<void> inner_holding(LiveCount* count, Trigger<int>::Leaf leaf) {
  Tracked local(*count, 1);
  co_await std::move(leaf);
}

Task<void> outer_holding(LiveCount* count, Trigger<int>::Leaf leaf) {
  Tracked local(*count, 2);
  co_await inner_holding(count, std::move(leaf));
}

TEST(Task, DestroyedWhileSuspendedReleasesEveryFrameAndLeaf) {
  LiveCount count;
  Trigger<int> trigger;
  {
    Task<void> task = outer_holding(&count, trigger.future());
    WakeCounter wakes;
    EXPECT_FALSE(poll_once(task, wakes.waker()).ready());
    EXPECT_EQ(count.live.load(), 2);
    EXPECT_TRUE(trigger.future_alive());
  }
  // Leaving the scope destroyed outer's frame, then the awaiter owning the inner Task, then the
  // inner frame and its leaf, whose destructor cleared future_alive and the stored waker.
  EXPECT_EQ(count.live.load(), 0);
  EXPECT_FALSE(trigger.future_alive());
  trigger.fire(1);  // completing a leaf nobody awaits any more is harmless
}

TEST(Task, DestroyedBeforeFirstPollReleasesItsParameters) {
  LiveCount count;
  // The by-value parameter is moved into the frame at the call; the argument temporary dies with
  // its statement and the frame's copy with the Task, though the body never ran.
  auto body = [](Tracked t) -> Task<int> { co_return t.value(); };
  { Task<int> task = body(Tracked(count, 3)); }
  EXPECT_EQ(count.live.load(), 0);
}

TEST(Task, LambdaWrappedByMakeTaskOutlivesItsClosureObject) {
  LiveCount count;
  Trigger<int> trigger;
  Task<std::string> task = [&] {
    // The closure object is a temporary of this statement; its captures move into the frame.
    return make_task([tracked = Tracked(count, 5), text = std::string(64, 'x'),
                      leaf = trigger.future()]() mutable -> Task<std::string> {
      const int got = co_await std::move(leaf);
      co_return text.substr(0, 2) + std::to_string(tracked.value() + got);
    });
  }();
  WakeCounter wakes;
  EXPECT_FALSE(poll_once(task, wakes.waker()).ready());
  trigger.fire(1);
  auto r = poll_once(task, wakes.waker());
  ASSERT_TRUE(r.ready());
  // text.substr(0, 2) is "xx" and tracked.value() + got is 5 + 1, giving "xx6".
  EXPECT_EQ(r.take(), "xx6");
  // The temporary takes the handle and leaves task empty, so the assignment's reset destroys
  // nothing and the finished frame comes back intact.
  task = Task<std::string>(std::move(task));  // self-contained after completion
  // Only the Tracked in the closure kept by make_task's frame may still be live; the copies made
  // while moving the capture are gone.
  EXPECT_LE(count.live.load(), 1);
}

TEST(Task, ExceptionReachesTheAwaitingCoroutine) {
  auto failing = []() -> Task<int> {
    throw std::runtime_error("boom");
    co_return 0;
  };
  auto catching = [](Task<int> inner) -> Task<std::string> {
    try {
      co_await std::move(inner);
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what());
    }
    co_return std::string("no exception");
  };
  Task<std::string> task = catching(failing());
  WakeCounter wakes;
  // One poll suffices: the awaiter catches the rethrow inside await_suspend, returns false, and
  // await_resume rethrows it into the try block.
  auto r = poll_once(task, wakes.waker());
  ASSERT_TRUE(r.ready());
  EXPECT_EQ(r.take(), "boom");
}

// Pending at its first poll (waking its task at once), ready at the second.
class YieldOnce {
 public:
  using Output = void;
  Poll<void> poll(Context& cx) {
    if (yielded_) return Poll<void>::done();
    yielded_ = true;
    cx.waker().wake();
    return Pending{};
  }

 private:
  bool yielded_ = false;
};

// Suspends `suspensions` times, then throws; `held` lives in the frame.
Task<int> throw_after(int suspensions, Tracked held) {
  // Each iteration awaits a new YieldOnce, which pends once and then completes, so every
  // suspension costs exactly one poll.
  for (int i = 0; i < suspensions; ++i) co_await YieldOnce();
  throw std::runtime_error("boom " + std::to_string(held.value()));
  co_return 0;
}

// Passes its inner task's result (or exception) through one more frame.
Task<int> pass_through(Task<int> inner) { co_return co_await std::move(inner); }

// Not a coroutine: it only builds the chain, depth 3 giving
// pass_through(pass_through(throw_after)), and nothing runs until it is polled.
Task<int> nest(int depth, int suspensions, Tracked held) {
  Task<int> task = throw_after(suspensions, std::move(held));
  for (int i = 1; i < depth; ++i) task = pass_through(std::move(task));
  return task;
}

// Catches what its inner task throws, then suspends once more before it ends: the frame goes
// on normally after the catch.
Task<std::string> catch_then_go_on(Task<int> inner) {
  std::string seen = "nothing caught";
  try {
    co_await std::move(inner);
  } catch (const std::runtime_error& e) {
    seen = e.what();
  }
  co_await YieldOnce();
  co_return "caught " + seen;
}

TEST(Task, AnExceptionReachesItsAwaiterAfterAnyNumberOfSuspensionsAtEveryDepth) {
  for (const int depth : {1, 2, 3}) {
    for (const int suspensions : {0, 1, 3}) {
      const std::string name =
          "depth " + std::to_string(depth) + ", suspensions " + std::to_string(suspensions);
      LiveCount count;
      WakeCounter wakes;
      {
        // Caught by the awaiting coroutine, which goes on.
        Task<std::string> task = catch_then_go_on(nest(depth, suspensions, Tracked(count, 7)));
        int polls = 1;
        Poll<std::string> r = Pending{};
        while (!(r = poll_once(task, wakes.waker())).ready()) ++polls;
        EXPECT_EQ(r.take(), "caught boom 7") << name;
        // With 3 suspensions, polls 1 to 3 pend in throw_after, poll 4 throws, is caught and pends
        // at YieldOnce, poll 5 finishes: 3 + 2 = 5.
        EXPECT_EQ(polls, suspensions + 2) << name;
        // The awaiter owning the inner chain was destroyed at the end of its co_await statement,
        // taking throw_after's Tracked with it before the outer task ends.
        EXPECT_EQ(count.live.load(), 0) << name << ": the inner frames are gone";
      }
      {
        // Not caught: it leaves the outermost poll, and the task is finished.
        Task<int> task = pass_through(nest(depth, suspensions, Tracked(count, 8)));
        for (int i = 0; i < suspensions; ++i) {
          ASSERT_FALSE(poll_once(task, wakes.waker()).ready()) << name;
        }
        // The exception passes through each pass_through's co_await and leaves this poll; every
        // frame then sits at its final suspend and is destroyed with the task.
        EXPECT_THROW((void)poll_once(task, wakes.waker()), std::runtime_error) << name;
      }
      EXPECT_EQ(count.live.load(), 0) << name;
      // With no suspensions the first poll already throws, so there is no pending state to
      // destroy.
      if (suspensions == 0) continue;
      {
        // Destroyed while the innermost task is pending: nothing is thrown, nothing is left.
        Task<std::string> task = catch_then_go_on(nest(depth, suspensions, Tracked(count, 9)));
        ASSERT_FALSE(poll_once(task, wakes.waker()).ready()) << name;
      }
      EXPECT_EQ(count.live.load(), 0) << name;
    }
  }
}

TEST(Task, AwaitsAnLvalueFutureInPlace) {
  Trigger<int> trigger;
  auto body = [](Trigger<int>::Leaf leaf) -> Task<int> {
    Trigger<int>::Leaf& in_place = leaf;
    // An lvalue makes the awaiter store a reference, so the leaf is polled inside the frame's own
    // parameter rather than moved.
    co_return co_await in_place;
  };
  Task<int> task = body(trigger.future());
  WakeCounter wakes;
  EXPECT_FALSE(poll_once(task, wakes.waker()).ready());
  trigger.fire(9);
  auto r = poll_once(task, wakes.waker());
  ASSERT_TRUE(r.ready());
  EXPECT_EQ(r.take(), 9);
}

TEST(Future, TypeErasedAndPollFnFuturesAwaitAlike) {
  int countdown = 2;
  std::vector<AnyFuture<int>> futures;
  futures.emplace_back(ready(1));
  futures.emplace_back(poll_fn<int>([&countdown](Context& cx) -> Poll<int> {
    // countdown 2 and 1 pass the test, each pending with a wake; the third call sees 0 and yields
    // 2, so 1 + 2 = 3 after 2 pending polls and 2 wakes.
    if (countdown-- > 0) {
      cx.waker().wake();
      return Pending{};
    }
    return 2;
  }));
  auto sum = [](std::vector<AnyFuture<int>> all) -> Task<int> {
    int total = 0;
    // f is an lvalue, so each AnyFuture is polled in place inside the vector the frame owns.
    for (auto& f : all) total += co_await f;
    co_return total;
  };
  Task<int> task = sum(std::move(futures));
  WakeCounter wakes;
  int polls = 0;
  Poll<int> r = Pending{};
  while (!(r = poll_once(task, wakes.waker())).ready()) ++polls;
  EXPECT_EQ(r.take(), 3);
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(wakes.wakes(), 2);
}

}  // namespace
}  // namespace async
