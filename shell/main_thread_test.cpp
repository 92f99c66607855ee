#include "shell/main_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace shell {
namespace {

void drainMainThread() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

TEST(MainThreadTest, KnowsWhichThreadIsMain) {
  EXPECT_TRUE(isMainThread());
  bool onWorker = true;
  std::thread([&] { onWorker = isMainThread(); }).join();
  EXPECT_FALSE(onWorker);
}

TEST(MainThreadTest, PostedWorkRunsLaterOnTheMainThreadInPostingOrder) {
  std::vector<int> order;
  std::vector<bool> onMain;
  const auto record = [&](int step) {
    return [&, step] {
      order.push_back(step);
      onMain.push_back(isMainThread());
    };
  };
  postToMainThread(record(1));
  std::thread([&] {
    postToMainThread(record(2));
    postToMainThread(record(3));
  }).join();
  postToMainThread(record(4));
  EXPECT_TRUE(order.empty()) << "posting never runs the work inline";

  drainMainThread();

  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(onMain, std::vector<bool>(4, true));
}

TEST(MainThreadTest, WorkPostedWithAContextIsDroppedWithTheContext) {
  bool ran = false;
  auto* context = new QObject;
  postToMainThread(context, [&] { ran = true; });
  delete context;
  drainMainThread();
  EXPECT_FALSE(ran);
}

// Runs the main thread's event loop until `done` is true or `bound` has passed; false when the
// bound passed first.
template <class Done>
bool runMainThreadUntil(Done done, std::chrono::milliseconds bound) {
  bool expired = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] { expired = true; });
  timer.start(bound);
  while (!done() && !expired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

TEST(MainThreadTest, ABoundedCallReturnsTheMainThreadsResult) {
  EXPECT_EQ(callOnMainThread<int>([] { return 7; }, std::chrono::milliseconds(0)), 7);

  std::atomic<bool> done = false;
  std::optional<bool> result;
  std::thread worker([&] {
    result = callOnMainThread<bool>([] { return isMainThread(); }, std::chrono::seconds(20));
    done = true;
    postToMainThread([] {});  // wakes the loop below
  });
  const bool answered = runMainThreadUntil([&] { return done.load(); }, std::chrono::seconds(30));
  worker.join();
  ASSERT_TRUE(answered) << "the main thread never answered the call";
  EXPECT_EQ(result, true);
}

TEST(MainThreadTest, ACallWithoutAResultSaysWhetherItRan) {
  int runs = 0;
  EXPECT_TRUE(callOnMainThread<void>([&] { ++runs; }, std::chrono::milliseconds(0)));
  EXPECT_EQ(runs, 1);

  std::atomic<bool> done = false;
  bool answer = false;
  std::thread worker([&] {
    answer = callOnMainThread<void>([&] { ++runs; }, std::chrono::seconds(20));
    done = true;
    postToMainThread([] {});
  });
  const bool answered = runMainThreadUntil([&] { return done.load(); }, std::chrono::seconds(30));
  worker.join();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answer);
  EXPECT_EQ(runs, 2);
}

TEST(MainThreadTest, ACallThatTimedOutIsCancelled) {
  bool ran = false;
  std::optional<int> result = 0;
  bool voidAnswer = true;
  // The main thread is busy joining the worker, so neither call can be answered in time.
  std::thread([&] {
    result = callOnMainThread<int>(
        [&] {
          ran = true;
          return 1;
        },
        std::chrono::milliseconds(0));
    voidAnswer = callOnMainThread<void>([&] { ran = true; }, std::chrono::milliseconds(0));
  }).join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_FALSE(voidAnswer);
  drainMainThread();
  EXPECT_FALSE(ran) << "work whose call timed out must never run";
}

}  // namespace
}  // namespace shell
