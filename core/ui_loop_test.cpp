#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/core_app.h"
#include "core/core_test_support.h"
#include "core/renderer/testing/command_text.h"
#include "lib/async/task.h"
#include "lib/async/unbounded.h"
#include "lib/reactive/hooks.h"

namespace core {
namespace {

using core::testing::CheckingRender;
using core::testing::command_texts;
using core::testing::first_id;
using core::testing::start_on;

// The root shows a text that a component task sets from what arrives on a channel, and a
// button whose clicks add to a counter beside it.
struct EchoState {
  std::optional<async::UnboundedReceiver<std::string>> rx;
  reactive::Signal<std::string> text{std::string()};
  reactive::Signal<int> count{0};
};
EchoState* g_echo = nullptr;

// Writes each text received into `text`; a text "+" adds one to `count` instead.
async::Task<void> echo(async::UnboundedReceiver<std::string> rx,
                       reactive::Signal<std::string> text, reactive::Signal<int> count) {
  while (true) {
    auto next = co_await rx.recv();
    if (!next.ok()) co_return;
    if (next.value() == "+") {
      count.update([](int& n) { ++n; });
    } else {
      text.set(std::move(next).value());
    }
  }
}

reactive::Node EchoRoot() {
  reactive::use_hook([] {
    reactive::spawn(echo(std::move(*g_echo->rx), g_echo->text, g_echo->count));
    return true;
  });
  return reactive::el(
      "nativeview", {},
      {reactive::el("nativetext", {reactive::attr("value", g_echo->text.read())}),
       reactive::el("nativetext", {reactive::attr("value", std::to_string(g_echo->count.read()))}),
       reactive::el("nativebutton", {reactive::on("click", [](reactive::Event&) {
                      g_echo->count.update([](int& n) { ++n; });
                    })})});
}

class UiLoopTest : public ::testing::Test {
 protected:
  UiLoopTest() {
    auto [tx, rx] = async::unbounded<std::string>();
    tx_.emplace(std::move(tx));
    state_.rx.emplace(std::move(rx));
    g_echo = &state_;
    render_ = std::make_shared<CheckingRender>(core_);
    start_on(core_, shell_, {}, render_);
    core_.wait_for_parks(1);
  }
  ~UiLoopTest() override { g_echo = nullptr; }

  // Sends `text` from a thread of its own.
  void send_from_thread(std::string text) {
    std::thread([&] { tx_->send(std::move(text)); }).join();
  }
  std::size_t take_commands_lines() const {
    std::size_t n = 0;
    for (const auto& m : log_.messages()) n += m.starts_with("take_commands:") ? 1 : 0;
    return n;
  }

  LogCapture log_;
  EchoState state_;
  std::optional<async::UnboundedSender<std::string>> tx_;
  FakeShell shell_;
  Core core_{[] { return reactive::component(&EchoRoot); }};
  std::shared_ptr<CheckingRender> render_;
};

TEST_F(UiLoopTest, AWakeFromAnotherThreadGivesOneMoreTurnAndOneBatch) {
  EXPECT_EQ(core_.loop_polls(), 1u) << "the first poll started the task; nothing else ran";
  send_from_thread("hello");
  core_.wait_for_parks(2);

  const auto calls = render_->calls();
  ASSERT_EQ(calls.size(), 2u);
  const ElementId text = first_id<RenderCommand::CreateNativeText>(calls[0].commands);
  EXPECT_EQ(command_texts(calls[1].commands),
            std::vector<std::string>{"attributeNativeTextValue " + std::to_string(text) +
                                     " \"hello\""});
  EXPECT_TRUE(calls[1].lock_held) << "handed over under the application lock";
  EXPECT_NE(calls[1].thread, std::this_thread::get_id());
  // The poll that ran the task, then the one that found nothing more.
  EXPECT_EQ(core_.loop_polls(), 3u);
}

TEST_F(UiLoopTest, ARenderThatChangesNothingSendsNothingAndLaysNothingOut) {
  send_from_thread("same");
  core_.wait_for_parks(2);
  const std::size_t lines = take_commands_lines();

  send_from_thread("same");  // the signal is written (and notifies), the output is unchanged
  core_.wait_for_parks(3);
  EXPECT_EQ(render_->calls().size(), 2u);
  EXPECT_EQ(take_commands_lines(), lines) << "no take-out, so no layout pass";
}

TEST_F(UiLoopTest, WakesBeforeTheLoopRelocksAreServedByOnePoll) {
  // Several rounds: the loop is not always asleep yet when a round begins, and only then do
  // the later wakes find it awake and waiting for the lock.
  constexpr int kRounds = 6;
  const std::uint64_t polls = core_.loop_polls();
  for (int round = 1; round <= kRounds; ++round) {
    core_.with_app([&](CoreApp*) {
      // Each write from outside the runtime wakes the loop, as the device counters' do; the
      // loop wakes at the first and waits for the lock while the others arrive. The task's
      // wake comes on top.
      for (int i = 0; i < 3; ++i) state_.count.update([](int& n) { ++n; });
      tx_->send("round " + std::to_string(round));
    });
    core_.wait_for_parks(1 + round);
    // One poll found all of it, one more found nothing; no empty extra turn.
    ASSERT_EQ(core_.loop_polls(), polls + 2 * round) << "round " << round;
    const auto texts = command_texts(render_->calls().at(round).commands);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].ends_with("\"round " + std::to_string(round) + "\"")) << texts[0];
    EXPECT_TRUE(texts[1].ends_with("\"" + std::to_string(3 * round) + "\"")) << texts[1];
  }
}

// The counter's value in a batch, or -1 when the batch does not set it.
int counter_value(const std::vector<RenderCommand>& batch, ElementId counter) {
  int value = -1;
  for (const RenderCommand& c : batch) {
    if (const auto* v = c.get_if<RenderCommand::AttributeNativeTextValue>()) {
      if (v->id == counter) value = std::stoi(v->value);
    }
  }
  return value;
}

TEST_F(UiLoopTest, BatchesOfTheLoopAndOfEventsArriveInProductionOrderUnderTheLock) {
  constexpr int kEach = 200;
  const auto first = render_->calls().at(0).commands;
  ElementId counter = 0;
  ElementId button = first_id<RenderCommand::CreateNativeButton>(first);
  int texts = 0;
  for (const RenderCommand& c : first) {
    if (const auto* t = c.get_if<RenderCommand::CreateNativeText>()) {
      if (++texts == 2) counter = t->id;
    }
  }
  ASSERT_NE(counter, 0u);

  // The task (woken from this thread) and the main thread's clicks race for the lock.
  std::thread tasks([&] {
    for (int i = 0; i < kEach; ++i) tx_->send("+");
  });
  for (int i = 0; i < kEach; ++i) core_.send_event(ShellEvent::Click{button});
  tasks.join();
  render_->wait_until([&](const std::vector<CheckingRender::Call>& calls) {
    return counter_value(calls.back().commands, counter) == 2 * kEach;
  });

  const auto calls = render_->calls();
  EXPECT_FALSE(calls[0].lock_held);
  int last = 0;
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_TRUE(calls[i].lock_held) << "batch " << i;
    EXPECT_TRUE(calls[i].settled);
    const int value = counter_value(calls[i].commands, counter);
    if (value == -1) continue;
    EXPECT_GT(value, last) << "batch " << i << " overtook an earlier one";
    last = value;
  }
  EXPECT_EQ(last, 2 * kEach);
}

}  // namespace
}  // namespace core
