#include "shell/clipboard_callback_impl.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <atomic>
#include <thread>

namespace shell {
namespace {

TEST(ClipboardCallbackImplTest, TheClipboardHoldsTheText) {
  ClipboardCallbackImpl clipboard;
  EXPECT_TRUE(clipboard.clipboard_write_text("abc"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "abc");
  EXPECT_TRUE(clipboard.clipboard_write_text(""));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST(ClipboardCallbackImplTest, AWorkerThreadWritesThroughTheMainThread) {
  ClipboardCallbackImpl clipboard;
  std::atomic<bool> done{false};
  bool answer = false;
  std::thread worker([&] {
    answer = clipboard.clipboard_write_text("from a worker");
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "from a worker");
}

TEST(ClipboardCallbackImplTest, ABusyMainThreadMakesTheCallFailWithinItsBound) {
  ClipboardCallbackImpl clipboard(std::chrono::milliseconds(50));
  bool answer = true;
  // The main thread waits for the worker (as it may wait for the application lock) and runs
  // no events meanwhile.
  std::thread([&] { answer = clipboard.clipboard_write_text("late"); }).join();
  EXPECT_FALSE(answer);
  QCoreApplication::sendPostedEvents();  // the late write runs now and is dropped
}

}  // namespace
}  // namespace shell
