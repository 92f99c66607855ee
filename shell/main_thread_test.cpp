#include "shell/main_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <mutex>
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

TEST(MainThreadTest, ABoundedCallReturnsTheMainThreadsResult) {
  EXPECT_EQ(callOnMainThread<int>([] { return 7; }, std::chrono::milliseconds(0)), 7);

  std::atomic<bool> done = false;
  std::optional<bool> result;
  std::thread worker([&] {
    result = callOnMainThread<bool>([] { return isMainThread(); }, std::chrono::seconds(60));
    done = true;
    postToMainThread([] {});  // wakes the loop below
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
  EXPECT_EQ(result, true);
}

TEST(MainThreadTest, ABoundedCallGivesUpWhileTheMainThreadIsBusy) {
  bool ran = false;
  std::optional<int> result = 0;
  // The main thread is busy joining the worker, so the call cannot be answered in time.
  std::thread([&] {
    result = callOnMainThread<int>(
        [&] {
          ran = true;
          return 1;
        },
        std::chrono::milliseconds(0));
  }).join();
  EXPECT_EQ(result, std::nullopt);
  drainMainThread();
  EXPECT_TRUE(ran) << "the work still runs; its result is dropped";
}

}  // namespace
}  // namespace shell
