// Component tasks, resources and suspension.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/async/block_on.h"
#include "lib/async/future.h"
#include "lib/async/oneshot.h"
#include "lib/async/unbounded.h"
#include "lib/reactive/hooks.h"
#include "lib/reactive/runtime.h"
#include "lib/reactive/testing/harness.h"

namespace reactive {
namespace {

using Lines = std::vector<std::string>;
using testing::Harness;

// An outer waker that counts its wakes.
class CountingWake final : public async::Wakeable {
 public:
  void wake() override { count.fetch_add(1); }
  std::atomic<int> count{0};
};

struct OuterWaker {
  OuterWaker() : target(new CountingWake), waker(async::Waker::adopt(target)) {}
  int count() const { return target->count.load(); }
  CountingWake* target;
  async::Waker waker;
};

// ---- Spawned tasks ----

std::vector<async::OneshotSender<int>> g_senders;
Lines g_task_log;

async::Task<void> receive_once() {
  auto [tx, rx] = async::oneshot<int>();
  g_senders.push_back(std::move(tx));
  g_task_log.push_back("task started");
  auto got = co_await std::move(rx);
  g_task_log.push_back("task got " + std::to_string(got.ok() ? got.value() : -1));
}

Node StartsATask() {
  use_hook([] {
    spawn(receive_once());
    return 0;
  });
  g_task_log.push_back("render");
  return placeholder();
}

TEST(Tasks, ASpawnedTaskRunsFirstInPollForWorkAndIsWokenFromAnotherThread) {
  g_senders.clear();
  g_task_log.clear();
  OuterWaker outer;
  {
    Harness h(component(&StartsATask));
    h.build();
    EXPECT_EQ(g_task_log, (Lines{"render"}));  // not polled inside the render

    EXPECT_FALSE(h.runtime.poll_for_work(outer.waker));
    EXPECT_EQ(g_task_log, (Lines{"render", "task started"}));
    ASSERT_EQ(g_senders.size(), 1u);

    const int wakes_before = outer.count();
    std::thread([tx = std::move(g_senders[0])]() mutable { tx.send(7); }).join();
    EXPECT_EQ(outer.count(), wakes_before + 1);

    h.runtime.poll_for_work(outer.waker);
    EXPECT_EQ(g_task_log.back(), "task got 7");
    EXPECT_EQ(h.runtime.task_count(), 0u);
  }
  g_senders.clear();
}

int g_polls = 0;
async::Waker g_task_waker;

async::Task<void> counts_polls() {
  co_await async::poll_fn<void>([](async::Context& cx) -> async::Poll<void> {
    ++g_polls;
    g_task_waker = cx.waker();
    return async::Pending{};
  });
}

Node PollCounter() {
  use_hook([] {
    spawn(counts_polls());
    return 0;
  });
  return placeholder();
}

TEST(Tasks, ManyWakesBeforeAPollRunTheTaskOnce) {
  g_polls = 0;
  {
    Harness h(component(&PollCounter));
    h.build();
    h.runtime.poll_for_work(async::Waker());
    EXPECT_EQ(g_polls, 1);
    for (int i = 0; i < 3; ++i) g_task_waker.wake();
    h.runtime.poll_for_work(async::Waker());
    EXPECT_EQ(g_polls, 2);
    h.runtime.poll_for_work(async::Waker());
    EXPECT_EQ(g_polls, 2);
  }
  g_task_waker.wake();  // the task is gone: nothing happens
  g_task_waker = {};
}

// ---- Resources ----

Signal<int> g_source;
int g_runs = 0;

async::Task<int> fetch(int base) {
  auto [tx, rx] = async::oneshot<int>();
  g_senders.push_back(std::move(tx));
  auto got = co_await std::move(rx);
  co_return base + (got.ok() ? got.value() : 0);
}

Node Fetcher() {
  Resource<int> r = use_resource([]() -> async::Task<int> {
    ++g_runs;
    return fetch(g_source.read() * 100);
  });
  const auto& value = r.read();
  return text(value ? std::to_string(*value) : "none");
}

TEST(Resource, ASourceChangeDropsTheRunUnderWayAndKeepsTheLastValue) {
  g_senders.clear();
  g_runs = 0;
  g_source = Signal<int>(1);
  {
    Harness h(component(&Fetcher));
    EXPECT_EQ(h.build(), (Lines{"make_text \"none\" -> 1", "append_stacked 0 1"}));
    EXPECT_EQ(g_runs, 0);  // not run during the render that created it

    h.turn();
    ASSERT_EQ(g_senders.size(), 1u);
    g_senders[0].send(5);
    EXPECT_EQ(h.turn(), (Lines{"change_text \"105\" 1"}));

    // A new run: it waits; the value stays.
    g_source.set(2);
    EXPECT_EQ(h.turn(), Lines{});
    ASSERT_EQ(g_senders.size(), 2u);
    // Changed again while that run waits: it is dropped for a new one.
    g_source.set(3);
    EXPECT_EQ(h.turn(), Lines{});
    ASSERT_EQ(g_senders.size(), 3u);
    EXPECT_TRUE(g_senders[1].is_closed());
    EXPECT_EQ(g_runs, 3);

    g_senders[2].send(1);
    EXPECT_EQ(h.turn(), (Lines{"change_text \"301\" 1"}));
    EXPECT_EQ(h.runtime.task_count(), 0u);
  }
  g_senders.clear();
  g_source = {};
}

// A resource that writes back into the state it depends on, as a screen's camera list does:
// read through a memo of one field, its own write does not start it again.
struct State {
  int permission = 0;
  int devices = 0;
};
Signal<State> g_state;
bool g_through_memo = true;

async::Task<void> list_devices(int permission) {
  State s = g_state.peek();
  s.permission = permission;
  s.devices += 1;
  g_state.set(s);
  co_return;
}

Node Devices() {
  Memo<int> permission = use_memo([] { return g_state.read().permission; });
  Resource<int> r = use_resource([permission]() -> async::Task<int> {
    ++g_runs;
    const int p = g_through_memo ? permission.read() : g_state.read().permission;
    return [](int p) -> async::Task<int> {
      co_await list_devices(p);
      co_return p;
    }(p);
  });
  (void)r;
  return placeholder();
}

TEST(Resource, AMemoStopsItFromRunningAgainOnItsOwnWrites) {
  struct Case {
    bool through_memo;
    int runs_after_own_write;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 2}}) {
    g_runs = 0;
    g_through_memo = c.through_memo;
    g_state = Signal<State>(State{});
    {
      Harness h(component(&Devices));
      h.build();
      h.turn();  // first run: writes `devices`
      h.turn();
      EXPECT_EQ(g_runs, c.runs_after_own_write) << "through memo: " << c.through_memo;
      if (c.through_memo) {
        g_state.update([](State& s) { s.permission = 1; });
        h.turn();
        EXPECT_EQ(g_runs, 2);
      }
    }
    g_state = {};
  }
}

// ---- Suspension ----

Signal<bool> g_suspend;

Node Screens() {
  Resource<int> screens = use_resource([]() -> async::Task<int> { return fetch(0); });
  if (!screens.read() || g_suspend.read()) return suspended();
  return el("desktopnativewindow", {attr("initialx", *screens.read())});
}

TEST(Suspension, ASuspendedRootShowsAPlaceholderThenItsContent) {
  g_senders.clear();
  g_suspend = Signal<bool>(false);
  {
    Harness h(component(&Screens));
    EXPECT_EQ(h.build(), (Lines{"make_placeholder -> 1", "append_stacked 0 1"}));
    EXPECT_EQ(h.turn(), Lines{});
    ASSERT_EQ(g_senders.size(), 1u);
    g_senders[0].send(40);
    EXPECT_EQ(h.turn(), (Lines{
                            "instantiate_root <desktopnativewindow> 0 -> 2",
                            "apply_attribute initialx=40 2",
                            "replace_with_stacked 1 1",
                        }));
    // A later suspended render keeps what is shown.
    g_suspend.set(true);
    EXPECT_EQ(h.turn(), Lines{});
    EXPECT_EQ(h.runtime.node_count(), 1u);
    g_suspend.set(false);
    EXPECT_EQ(h.turn(), Lines{});
  }
  g_senders.clear();
  g_suspend = {};
}

// ---- Work posted from other threads ----

Signal<std::string> g_shown;

Node ShowsText() { return el("nativetext", {attr("value", g_shown.read())}); }

TEST(Poster, PostedWritesRunInOrderAtTheNextPollAndWakeTheLoop) {
  g_shown = Signal<std::string>(std::string("a"));
  OuterWaker outer;
  {
    Harness h(component(&ShowsText));
    h.build();
    h.runtime.poll_for_work(outer.waker);
    const Poster poster = h.runtime.poster();
    std::thread([&] {
      poster.set(g_shown, std::string("b"));
      poster.post([] { g_shown.update([](std::string& s) { s += "c"; }); });
    }).join();
    EXPECT_EQ(outer.count(), 2) << "each post wakes the loop";
    EXPECT_EQ(g_shown.peek(), "a") << "nothing runs before the lock holder polls";
    EXPECT_FALSE(h.runtime.idle());
    EXPECT_TRUE(h.runtime.poll_for_work(outer.waker));
    h.runtime.render_immediate(h.writer);
    EXPECT_EQ(h.writer.take(), Lines{"apply_attribute value=\"bc\" 1"});
    EXPECT_TRUE(h.runtime.idle());

    // Queued when the runtime goes: dropped unrun.
    poster.post([] { g_shown.set("never"); });
  }
  EXPECT_EQ(g_shown.peek(), "bc");
  g_shown = {};
}

TEST(Poster, PostingAfterTheRuntimeIsGoneDestroysTheWorkOnThePostingThread) {
  auto token = std::make_shared<int>(0);
  Poster poster;
  {
    Harness h(el("nativeview"));
    h.build();
    poster = h.runtime.poster();
  }
  poster.post([token] { *token = 1; });
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(*token, 0);
  Poster().post([token] {});  // an empty poster drops it too
  EXPECT_EQ(token.use_count(), 1);
}

// ---- Posted work before the tasks woken after it ----

// A reader task waits at a gate; opening the gate after posting a write is what a worker does
// with `poster.set(s, v); tx.send(x);`. Whatever posted and then woke, the reader sees the write.
Poster g_poster;
Signal<int> g_written;
bool g_reader_go = false;
bool g_writer_go = false;
async::Waker g_reader_waker;
async::Waker g_writer_waker;
std::vector<int> g_reads;

async::Task<void> wait_at(bool* open, async::Waker* waker) {
  co_await async::poll_fn<void>([open, waker](async::Context& cx) -> async::Poll<void> {
    if (*open) return async::Poll<void>::done();
    *waker = cx.waker();
    return async::Pending{};
  });
}

void post_then_wake_reader() {
  g_poster.set(g_written, 1);
  g_reader_go = true;
  g_reader_waker.wake();
}

async::Task<void> reader() {
  co_await wait_at(&g_reader_go, &g_reader_waker);
  g_reads.push_back(g_written.peek());
}

async::Task<void> writer() {
  co_await wait_at(&g_writer_go, &g_writer_waker);
  post_then_wake_reader();
}

Node ReaderAndWriter() {
  use_hook([] {
    spawn(reader());
    spawn(writer());
    return 0;
  });
  return placeholder();
}

TEST(Poster, ATaskWokenAfterAPostRunsAfterThatPost) {
  struct Case {
    const char* name;
    void (*start)();
  };
  const Case cases[] = {
      {"posted work posts a write, then wakes the reader",
       [] { g_poster.post([] { post_then_wake_reader(); }); }},
      {"a task posts a write, then wakes the reader already queued behind it",
       [] {
         g_writer_go = true;
         g_writer_waker.wake();
         g_reader_waker.wake();  // queued, still waiting at its gate
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_written = Signal<int>(0);
    g_reader_go = g_writer_go = false;
    g_reads.clear();
    {
      Harness h(component(&ReaderAndWriter));
      h.build();
      g_poster = h.runtime.poster();
      h.runtime.poll_for_work(async::Waker());  // both tasks wait at their gates
      c.start();
      h.runtime.poll_for_work(async::Waker());
      EXPECT_EQ(g_reads, std::vector<int>{1});
    }
    g_poster = {};
    g_reader_waker = g_writer_waker = {};
    g_written = {};
  }
}

// Two threads: a worker posts a write and then sends on a channel, round after round; the
// loop's receiving task must never see the value from before the write. The worker starts a
// round once the loop has polled the last one, so each receive is a wake, not a value found
// queued in the middle of a poll.
Signal<int> g_probe;
std::optional<async::UnboundedReceiver<int>> g_probe_rx;
int g_received = 0;
int g_stale = 0;

async::Task<void> receive_writes(async::UnboundedReceiver<int> rx) {
  while (true) {
    auto got = co_await rx.recv();
    if (!got.ok()) break;
    if (g_probe.peek() < got.value()) ++g_stale;
    ++g_received;
  }
}

Node ProbeReceiver() {
  use_hook([] {
    spawn(receive_writes(std::move(*g_probe_rx)));
    return 0;
  });
  return placeholder();
}

TEST(Poster, AWorkerWritesThenSendsAndTheWokenTaskNeverSeesTheOldValue) {
  constexpr int kRounds = 20000;
  g_probe = Signal<int>(0);
  g_received = g_stale = 0;
  auto [tx, rx] = async::unbounded<int>();
  auto [ack_tx, ack_rx] = async::unbounded<int>();
  g_probe_rx.emplace(std::move(rx));
  {
    Harness h(component(&ProbeReceiver));
    h.build();
    const Poster poster = h.runtime.poster();
    std::thread worker([&poster, tx = std::move(tx), ack = std::move(ack_rx)]() mutable {
      for (int i = 1; i <= kRounds; ++i) {
        poster.set(g_probe, i);
        tx.send(i);
        if (!async::block_on(ack.recv()).ok()) return;
      }
    });
    // The loop polls without pause, as a busy UI loop does: a round's post and send may come
    // in at any point of a poll.
    for (int acked = 0; acked < kRounds;) {
      h.runtime.poll_for_work(async::Waker());
      if (g_received > acked) {
        acked = g_received;
        ack_tx.send(acked);
      }
    }
    worker.join();
  }
  EXPECT_EQ(g_stale, 0) << "of " << g_received << " receives";
  g_probe_rx.reset();
  g_probe = {};
}

}  // namespace
}  // namespace reactive
