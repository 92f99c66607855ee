// Throughput of the async runtime beside a plain mutex + condition-variable work queue on one
// worker thread: spawning trivial tasks, cross-thread channel round trips, and timers.
//
// The spawn benchmarks report wall time and, in the CPU column, the CPU time of the whole
// process (spawning thread and worker together): on a loaded machine the wall time of a
// two-thread hand-off mostly measures the scheduler, while the CPU spent per task still
// compares the two queues' own costs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "lib/async/block_on.h"
#include "lib/async/executor.h"
#include "lib/async/runtime.h"
#include "lib/async/task.h"
#include "lib/async/timers.h"
#include "lib/async/unbounded.h"

namespace {

using namespace std::chrono_literals;

// The baseline: one worker thread draining a deque of jobs under a mutex and condition variable.
class PlainQueue {
 public:
  PlainQueue() : worker_([this] { run(); }) {}
  ~PlainQueue() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    worker_.join();
  }
  void push(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread worker_;
};

// Counts finished jobs; the benchmark thread waits for a whole batch.
class Countdown {
 public:
  void reset(int n) { left_.store(n); }
  void done() {
    if (left_.fetch_sub(1) == 1) {
      std::lock_guard lock(mutex_);
      cv_.notify_one();
    }
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return left_.load() == 0; });
  }

 private:
  std::atomic<int> left_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
};

constexpr int kBatch = 1000;

void BM_SpawnTrivialTask_Runtime(benchmark::State& state) {
  auto runtime = async::Runtime::create("bench-spawn");
  Countdown countdown;
  for (auto _ : state) {
    countdown.reset(kBatch);
    for (int i = 0; i < kBatch; ++i) {
      runtime.value().spawn(async::poll_fn<void>([&countdown](async::Context&) {
        countdown.done();
        return async::Poll<void>::done();
      }));
    }
    countdown.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SpawnTrivialTask_Runtime)->UseRealTime()->MeasureProcessCPUTime();

void BM_SpawnTrivialCoroutine_Runtime(benchmark::State& state) {
  auto runtime = async::Runtime::create("bench-spawn");
  Countdown countdown;
  auto trivial = [](Countdown* c) -> async::Task<void> {
    c->done();
    co_return;
  };
  for (auto _ : state) {
    countdown.reset(kBatch);
    for (int i = 0; i < kBatch; ++i) runtime.value().spawn(trivial(&countdown));
    countdown.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SpawnTrivialCoroutine_Runtime)->UseRealTime()->MeasureProcessCPUTime();

void BM_SpawnTrivialJob_PlainQueue(benchmark::State& state) {
  PlainQueue queue;
  Countdown countdown;
  for (auto _ : state) {
    countdown.reset(kBatch);
    for (int i = 0; i < kBatch; ++i) queue.push([&countdown] { countdown.done(); });
    countdown.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SpawnTrivialJob_PlainQueue)->UseRealTime()->MeasureProcessCPUTime();

// One round trip: the benchmark thread sends a number to a task on the runtime, which sends it
// back on a second channel.
void BM_ChannelRoundTrip_Runtime(benchmark::State& state) {
  auto runtime = async::Runtime::create("bench-echo");
  auto [to_tx, to_rx] = async::unbounded<int>();
  auto [back_tx, back_rx] = async::unbounded<int>();
  runtime.value().spawn(async::make_task(
      [rx = std::move(to_rx), tx = std::move(back_tx)]() mutable -> async::Task<void> {
        while (true) {
          auto got = co_await rx.recv();
          if (!got.ok()) break;
          tx.send(got.value());
        }
      }));
  auto driver = [](benchmark::State* state, async::UnboundedSender<int>* tx,
                   async::UnboundedReceiver<int>* rx) -> async::Task<void> {
    int n = 0;
    while (state->KeepRunning()) {
      tx->send(n);
      auto got = co_await rx->recv();
      benchmark::DoNotOptimize(got);
      ++n;
    }
  };
  async::block_on(driver(&state, &to_tx, &back_rx));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelRoundTrip_Runtime)->UseRealTime();

void BM_ChannelRoundTrip_PlainQueue(benchmark::State& state) {
  // The reply channel: a mutex, a condition variable and a deque, as plain as it gets.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<int> replies;
  PlainQueue queue;
  int n = 0;
  for (auto _ : state) {
    queue.push([&, n] {
      {
        std::lock_guard lock(mutex);
        replies.push_back(n);
      }
      cv.notify_one();
    });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return !replies.empty(); });
    benchmark::DoNotOptimize(replies.front());
    replies.pop_front();
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelRoundTrip_PlainQueue)->UseRealTime();

constexpr int kTimers = 100000;

// 100k sleeps set with distinct deadlines and fired by one clock step; the Sleep futures are
// polled directly, so this is the timer queue alone.
void BM_Timers_SetAndFire(benchmark::State& state) {
  for (auto _ : state) {
    async::ManualClock clock;
    std::optional<async::Timers> timers(std::in_place, clock);
    std::vector<async::Sleep> sleeps;
    sleeps.reserve(kTimers);
    const async::Waker waker;
    async::Context cx(waker, &*timers);
    for (int i = 0; i < kTimers; ++i) {
      sleeps.emplace_back(std::chrono::microseconds(1 + (i * 7919) % kTimers));
      benchmark::DoNotOptimize(sleeps.back().poll(cx).ready());
    }
    clock.advance(1s);
    for (auto& s : sleeps) benchmark::DoNotOptimize(s.poll(cx).ready());
    sleeps.clear();
    timers.reset();
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_Timers_SetAndFire)->Unit(benchmark::kMillisecond);

// 100k tasks that each sleep once, on an executor: spawn, set, fire, wake and finish.
void BM_Timers_SleepingTasks(benchmark::State& state) {
  for (auto _ : state) {
    async::ManualClock clock;
    async::Timers timers(clock);
    {
      async::PolledExecutor executor(&timers);
      for (int i = 0; i < kTimers; ++i) {
        executor.spawner().spawn(async::sleep_for(std::chrono::microseconds(1 + (i * 7919) % kTimers)));
      }
      executor.poll_ready(async::Waker());
      clock.advance(1s);
      executor.poll_ready(async::Waker());
      if (executor.task_count() != 0) state.SkipWithError("timers did not all fire");
    }
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_Timers_SleepingTasks)->Unit(benchmark::kMillisecond);

}  // namespace
