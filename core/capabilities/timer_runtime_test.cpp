#include "core/capabilities/timer_runtime.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "lib/async/block_on.h"
#include "lib/async/oneshot.h"
#include "lib/async/task.h"
#include "lib/async/timers.h"

namespace core {
namespace {

using namespace std::chrono_literals;

// The threads of this process named "velmorant-timer".
int timer_threads() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "velmorant-timer") ++count;
  }
  return count;
}

// Sends the name of the thread that runs it.
async::Task<void> report_thread_name(async::OneshotSender<std::string> reply) {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  reply.send(name);
  co_return;
}

TEST(TimerRuntime, TasksRunOnTheWorkerNamedVelmorantTimer) {
  auto [reply, name] = async::oneshot<std::string>();
  timer_runtime().spawn(report_thread_name(std::move(reply)));
  auto got = async::block_on(std::move(name));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), "velmorant-timer");
  EXPECT_EQ(&timer_runtime().get(), &timer_runtime().get());
}

TEST(TimerRuntime, AnotherRuntimeNamesItsWorkerAfterItself) {
  TimerRuntime runtime("velmorant-notes-engine");
  EXPECT_EQ(runtime.name(), "velmorant-notes-engine");
  auto [reply, name] = async::oneshot<std::string>();
  runtime.spawner().spawn(report_thread_name(std::move(reply)));
  auto got = async::block_on(std::move(name));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), "velmorant-notes") << "Linux keeps the first 15 bytes";
}

TEST(TimerRuntime, TwoThreadsRacingOnFirstUseBuildOneRuntime) {
  const int before = timer_threads();
  {
    TimerRuntime runtime;
    const async::Runtime* seen[2] = {};
    std::thread a([&] { seen[0] = &runtime.get(); });
    std::thread b([&] { seen[1] = &runtime.get(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    // The worker names itself when it starts: once it has run a task, it has its name.
    auto [reply, name] = async::oneshot<std::string>();
    runtime.spawn(report_thread_name(std::move(reply)));
    ASSERT_TRUE(async::block_on(std::move(name)).ok());
    EXPECT_EQ(timer_threads(), before + 1);
  }
}

// Sleeps run on the injected clock: the task wakes when the test moves the time, not before.
async::Task<void> wake_after(async::Duration delay, async::OneshotSender<int> reply) {
  co_await async::sleep_for(delay);
  reply.send(1);
}

TEST(TimerRuntime, SleepsFollowTheInjectedClock) {
  async::ManualClock clock;
  {
    TimerRuntime runtime(clock);
    auto [reply, woke] = async::oneshot<int>();
    runtime.spawn(wake_after(2500ms, std::move(reply)));
    ASSERT_TRUE(clock.wait_for_timers(1));
    clock.advance(2499ms);
    EXPECT_EQ(runtime.get().timers().pending(), 1u);
    clock.advance(1ms);
    auto got = async::block_on(std::move(woke));
    EXPECT_TRUE(got.ok());
  }
}

}  // namespace
}  // namespace core
