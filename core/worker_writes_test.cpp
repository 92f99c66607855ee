// Work on the timer runtime that changes what the user sees: a Core with its own timer runtime
// on a manual clock, signal writes handed to the UI loop through the tree's poster, and the
// settle that tests wait with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_lock.h"
#include "core/capabilities/timer_runtime.h"
#include "core/core_app.h"
#include "core/core_test_support.h"
#include "core/renderer/testing/command_text.h"
#include "lib/async/block_on.h"
#include "lib/async/clock.h"
#include "lib/async/oneshot.h"
#include "lib/async/task.h"
#include "lib/async/timers.h"
#include "lib/flexbox/style.h"
#include "lib/reactive/hooks.h"

namespace core {
namespace {

using namespace std::chrono_literals;
using core::testing::CheckingRender;
using core::testing::command_texts;
using core::testing::start_on;

// What the root's timer task does: `writes` times, sleep `delay` and then write the count so
// far into the shown text through the tree's poster; then report that it is done.
struct TimedWrites {
  int writes = 1;
  async::Duration delay = 2500ms;
  std::optional<async::OneshotSender<bool>> done;
  reactive::Signal<std::string> text{std::string("waiting")};
};
TimedWrites* g_writes = nullptr;

async::Task<void> write_later(reactive::Poster poster, reactive::Signal<std::string> text,
                              int writes, async::Duration delay,
                              async::OneshotSender<bool> done) {
  for (int i = 1; i <= writes; ++i) {
    co_await async::sleep_for(delay);
    poster.set(text, std::to_string(i));
  }
  done.send(true);
}

reactive::Node TimedRoot() {
  reactive::use_hook([] {
    current_timer_runtime().spawn(write_later(reactive::current_poster(), g_writes->text,
                                              g_writes->writes, g_writes->delay,
                                              std::move(*g_writes->done)));
    return true;
  });
  return reactive::el("nativetext", {reactive::attr("value", g_writes->text.read())});
}

class WorkerWritesTest : public ::testing::Test {
 protected:
  explicit WorkerWritesTest(int writes = 1, async::Duration delay = 2500ms) {
    state_.writes = writes;
    state_.delay = delay;
    auto [tx, rx] = async::oneshot<bool>();
    state_.done.emplace(std::move(tx));
    done_.emplace(std::move(rx));
    g_writes = &state_;
    render_ = std::make_shared<CheckingRender>(core_);
    start_on(core_, shell_, {}, render_);
  }
  ~WorkerWritesTest() override { g_writes = nullptr; }

  // The texts the shell was told to show, in order, over every batch.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& call : render_->calls()) {
      for (const std::string& line : command_texts(call.commands)) {
        const auto quote = line.find('"');
        if (line.starts_with("attributeNativeTextValue") && quote != std::string::npos) {
          out.push_back(line.substr(quote + 1, line.size() - quote - 2));
        }
      }
    }
    return out;
  }

  async::ManualClock clock_;
  TimedWrites state_;
  std::optional<async::OneshotReceiver<bool>> done_;
  FakeShell shell_;
  Core core_{[] { return reactive::component(&TimedRoot); }, Core::Loop::thread,
             std::make_shared<TimerRuntime>(clock_)};
  std::shared_ptr<CheckingRender> render_;
};

TEST_F(WorkerWritesTest, ATaskThatSleepsThenWritesASignalMakesTheLoopRenderOnceAfterTheSleep) {
  ASSERT_TRUE(core_.settle());
  ASSERT_TRUE(clock_.wait_for_timers(1));
  const std::size_t batches = render_->calls().size();

  clock_.advance(2499ms);
  ASSERT_TRUE(core_.settle());
  EXPECT_EQ(render_->calls().size(), batches) << "nothing before the time is up";

  clock_.advance(1ms);
  ASSERT_TRUE(async::block_on(std::move(*done_)).ok());
  ASSERT_TRUE(core_.settle());
  const auto calls = render_->calls();
  ASSERT_EQ(calls.size(), batches + 1);
  EXPECT_TRUE(calls.back().lock_held);
  EXPECT_NE(calls.back().thread, std::this_thread::get_id());
  EXPECT_EQ(shown(), (std::vector<std::string>{"waiting", "1"}));
  EXPECT_EQ(&core_.timer_runtime().clock(), &clock_);
}

class ManyTimedWrites : public WorkerWritesTest {
 protected:
  ManyTimedWrites() : WorkerWritesTest(200, 10ms) {}
};

// Run under ThreadSanitizer in CI: the writes come from the timer runtime's worker while the
// UI loop renders, and the screen ends on the last one.
TEST_F(ManyTimedWrites, TheLastOfTwoHundredWritesFromTheTimerRuntimeIsWhatTheScreenShows) {
  for (int i = 0; i < state_.writes; ++i) {
    ASSERT_TRUE(clock_.wait_for_timers(1));
    clock_.advance(10ms);
  }
  ASSERT_TRUE(async::block_on(std::move(*done_)).ok());
  ASSERT_TRUE(core_.settle());
  const std::vector<std::string> texts = shown();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "200");
  // Every batch shows a later write than the one before.
  for (std::size_t i = 2; i < texts.size(); ++i) {
    EXPECT_LT(std::stoi(texts[i - 1]), std::stoi(texts[i]));
  }
}

// A window holding one view whose width comes from a signal: changing it changes only the
// view's layout style, and so no command but the new frames.
reactive::Signal<float> g_view_width;

reactive::Node SizedViewRoot() {
  flexbox::Style style;
  style.width = flexbox::Length::points(g_view_width.read());
  style.height = flexbox::Length::points(10);
  return reactive::el("desktopnativewindow", {},
                      {reactive::el("nativeview",
                                    {reactive::attr("layoutStyle", reactive::Opaque::of(style))})});
}

TEST(UiLoopLayout, AChangeOfLayoutStyleAloneIsLaidOutAndSentInTheSameTurn) {
  g_view_width = reactive::Signal<float>(100);
  {
    FakeShell shell;
    Core core([] { return reactive::component(&SizedViewRoot); });
    auto render = std::make_shared<CheckingRender>(core);
    start_on(core, shell, {}, render);
    ASSERT_TRUE(core.settle());
    const ElementId view = testing::first_id<RenderCommand::CreateNativeView>(
        render->calls().at(0).commands);
    const std::string frame = "applyLayout " + std::to_string(view) + " (0, 0) 50x10";

    reactive::Poster poster;
    core.with_app([&](CoreApp* app) { poster = app->tree->poster(); });
    std::thread([&] { poster.set(g_view_width, 50.0f); }).join();
    ASSERT_TRUE(core.settle());

    const auto calls = render->calls();
    ASSERT_EQ(calls.size(), 2u) << "the new frames are sent without waiting for another event";
    const auto lines = command_texts(calls[1].commands);
    EXPECT_NE(std::find(lines.begin(), lines.end(), frame), lines.end());
    for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("applyLayout ")) << line;
  }
  g_view_width = {};
}

TEST(SignalConfinement, TouchingASignalOffTheLockHolderStops) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked only in builds with assertions";
#else
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto off_the_lock = [](auto touch) {
    AppLock lock;  // a process with the lock enforces it
    reactive::Signal<int> signal(0);
    std::thread([&] { touch(signal); }).join();
  };
  EXPECT_DEATH(off_the_lock([](const reactive::Signal<int>& s) { s.set(1); }),
               "Signal::set on a thread that does not hold the application lock");
  EXPECT_DEATH(off_the_lock([](const reactive::Signal<int>& s) { (void)s.read(); }),
               "Signal::read on a thread that does not hold the application lock");
  // The holder itself may.
  AppLock lock;
  reactive::Signal<int> signal(0);
  std::lock_guard held(lock);
  signal.set(2);
  EXPECT_EQ(signal.read(), 2);
#endif
}

// Two cores in one process, each with its own lock. A signal made by one core's tree belongs
// to that core's lock; the process-wide ones belong to one live core at a time. Checked only
// with assertions, so the tree that makes the signal exists only in those builds.
#ifndef NDEBUG
reactive::Signal<int> g_tree_signal;

reactive::Node MakesASignal() {
  g_tree_signal = reactive::use_signal([] { return 0; });
  return reactive::el("nativeview", {});
}
#endif

TEST(SignalConfinement, ASignalTouchedUnderAnotherCoresLockStops) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked only in builds with assertions";
#else
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  struct Case {
    const char* name;
    // Runs on a second thread with a second core, after the first core touched the signal.
    void (*touch)(Core& second);
    const char* message;
  };
  const Case cases[] = {
      {"another tree's signal",
       [](Core& second) { second.with_app([](CoreApp*) { g_tree_signal.set(1); }); },
       "Signal::set under an application lock that the signal does not belong to"},
      {"a process-wide signal that a live core has touched",
       [](Core& second) { second.send_event(ShellEvent::ScreensChanged{}); },
       "Signal::update under an application lock that the signal does not belong to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          FakeShell first_shell;
          FakeShell second_shell;
          Core first([] { return reactive::component(&MakesASignal); }, Core::Loop::none);
          Core second([] { return reactive::el("nativeview", {}); }, Core::Loop::none);
          start_on(first, first_shell);
          start_on(second, second_shell);
          first.send_event(ShellEvent::ScreensChanged{});
          std::thread([&] { c.touch(second); }).join();
        },
        c.message);
  }
  // One core after another: the process-wide signals pass to the next once the first is gone.
  for (int i = 0; i < 2; ++i) {
    FakeShell shell;
    Core core([] { return reactive::el("nativeview", {}); }, Core::Loop::none);
    start_on(core, shell);
    std::thread([&] { core.send_event(ShellEvent::ScreensChanged{}); }).join();
  }
  g_tree_signal = {};
#endif
}

TEST(Settle, FailsAtItsBoundWithoutALoop) {
  FakeShell shell;
  Core core([] { return reactive::el("nativeview", {}); }, Core::Loop::none);
  start_on(core, shell);
  EXPECT_FALSE(core.settle(1ms));
}

}  // namespace
}  // namespace core
