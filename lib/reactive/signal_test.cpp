// Signals, memos, contexts and the hook order check.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lib/async/future.h"
#include "lib/reactive/hooks.h"
#include "lib/reactive/runtime.h"
#include "lib/reactive/testing/harness.h"

namespace reactive {
namespace {

using Lines = std::vector<std::string>;
using testing::Harness;

// ---- Who subscribes ----

Signal<int> g_read, g_peeked, g_in_listener, g_in_task;
// Counts renders of the test components; each test resets it just before the write it checks.
int g_renders = 0;

// Reads in a component task subscribe nothing, so writing g_in_task must not render Reader again.
async::Task<void> read_in_task() {
  (void)g_in_task.read();
  co_return;
}

Node Reader() {
  ++g_renders;
  use_hook([] {
    spawn(read_in_task());
    return 0;
  });
  // Attribute "a" subscribes through read(), "b" only peeks, and the listener reads without
  // subscribing.
  return el("nativeview",
            {attr("a", g_read.read()), attr("b", g_peeked.peek()),
             on("click", [](Event&) { (void)g_in_listener.read(); })});
}

struct SubscribeCase {
  const char* name;
  Signal<int>* written;
  int value;
  bool renders_again;
};

void PrintTo(const SubscribeCase& c, std::ostream* os) { *os << c.name; }

// The equal-value case still renders again, because every write notifies, even one that leaves the
// value unchanged.
const SubscribeCase kSubscribeCases[] = {
    {"read in the render", &g_read, 5, true},
    {"written with an equal value", &g_read, 0, true},
    {"peeked in the render", &g_peeked, 5, false},
    {"read in a listener", &g_in_listener, 5, false},
    {"read in a task", &g_in_task, 5, false},
};

class Subscribe : public ::testing::TestWithParam<SubscribeCase> {};

TEST_P(Subscribe, OnlyReadsInARenderSubscribe) {
  const SubscribeCase& c = GetParam();
  // Fresh signals for each case, since the globals outlive every harness; afterwards they are
  // emptied so no state carries over.
  for (Signal<int>* s : {&g_read, &g_peeked, &g_in_listener, &g_in_task}) *s = Signal<int>(0);
  {
    Harness h(component(&Reader));
    h.build();
    h.turn();  // runs the task
    // Node 1 is the nativeview, the first node allocated after the root container.
    h.runtime.dispatch_event("click", 1, std::nullopt, true);
    g_renders = 0;
    // A write outside every entry point only queues the notification and wakes the outer waker.
    c.written->set(c.value);
    // poll_for_work processes the pending change and answers whether Reader became dirty.
    EXPECT_EQ(h.runtime.poll_for_work(async::Waker()), c.renders_again);
    h.runtime.render_immediate(h.writer);
    EXPECT_EQ(g_renders, c.renders_again ? 1 : 0);
  }
  for (Signal<int>* s : {&g_read, &g_peeked, &g_in_listener, &g_in_task}) *s = {};
}

INSTANTIATE_TEST_SUITE_P(Cases, Subscribe, ::testing::ValuesIn(kSubscribeCases));

Signal<bool> g_use_first;
Signal<int> g_first, g_second;

Node Chooser() {
  ++g_renders;
  return text(std::to_string(g_use_first.read() ? g_first.read() : g_second.read()));
}

TEST(Subscribe, ARenderThatStopsReadingASignalIsNoLongerToldOfIt) {
  g_use_first = Signal<bool>(true);
  g_first = Signal<int>(1);
  g_second = Signal<int>(2);
  {
    Harness h(component(&Chooser));
    h.build();
    g_use_first.set(false);
    // The render now reads only g_second, so its text node 1 gets "2".
    EXPECT_EQ(h.turn(), (Lines{"change_text \"2\" 1"}));
    // The render dropped its old subscriptions before it ran, and it no longer reads g_first.
    EXPECT_EQ(g_first.subscriber_count(), 0u);
    g_first.set(7);
    // g_first has no subscriber left, so nothing becomes dirty.
    EXPECT_FALSE(h.runtime.poll_for_work(async::Waker()));
  }
  g_use_first = {};
  g_first = {};
  g_second = {};
}

// ---- Memos ----

Signal<int> g_counter;
int g_memo_runs = 0;

Node Parity() {
  ++g_renders;
  Memo<bool> even = use_memo([] {
    ++g_memo_runs;
    return g_counter.read() % 2 == 0;
  });
  return text(even.read() ? "even" : "odd");
}

TEST(Memo, RecomputesOnEveryChangeButNotifiesOnlyWhenItsValueChanged) {
  g_counter = Signal<int>(0);
  g_memo_runs = 0;
  {
    Harness h(component(&Parity));
    h.build();
    g_renders = 0;

    g_counter.set(2);
    // The memo runs again (its second run), but the value stays even, so it does not notify Parity
    // and nothing is dirty.
    EXPECT_FALSE(h.runtime.poll_for_work(async::Waker()));
    EXPECT_EQ(g_memo_runs, 2);

    g_counter.set(3);
    // 3 is odd, so the memo's value changes, it notifies, and Parity renders once.
    EXPECT_EQ(h.turn(), (Lines{"change_text \"odd\" 1"}));
    EXPECT_EQ(g_memo_runs, 3);
    EXPECT_EQ(g_renders, 1);
  }
  // Unmounting dropped the memo's subscription along with the scope's.
  EXPECT_EQ(g_counter.subscriber_count(), 0u);
  g_counter = {};
}

// ---- Contexts ----

struct Theme {
  std::string name;
};
struct Depth {
  int value;
};

Lines g_seen;

Node Leaf() {
  // Under Middle this gives "middle 1"; directly under Top, "root 1", with Depth still coming from
  // Top.
  g_seen.push_back(consume_context<Theme>().name + " " + std::to_string(consume_context<Depth>().value));
  g_seen.push_back(try_consume_context<double>() ? "double" : "no double");
  return el("nativebutton", {on("click", [](Event&) { g_seen.push_back("listener " + consume_context<Theme>().name); })});
}

Node Middle() {
  provide_context(Theme{"middle"});
  return component(&Leaf);
}

Node Top() {
  provide_context(Depth{1});
  return fragment({component(&Middle), component(&Leaf)});
}

TEST(Context, TheNearestProviderWinsThenTheRootContextsInOrder) {
  g_seen.clear();
  Harness h(component(&Top));
  h.runtime.provide_root_context(Theme{"root"});
  h.runtime.provide_root_context(Depth{0});
  // Shadowed by the first Theme root, so no consumer sees it.
  h.runtime.provide_root_context(Theme{"second root"});
  h.build();
  // Node 2 is the button of the Leaf directly under Top; its listener resolves Theme from that
  // Leaf's scope upwards, reaching the root.
  h.runtime.dispatch_event("click", 2, std::nullopt, true);
  EXPECT_EQ(g_seen, (Lines{"middle 1", "no double", "root 1", "no double", "listener root"}));
}

// ---- Hook order ----

Signal<bool> g_flip;

Node Unstable() {
  // Flipping the signal makes the next render ask its first hook slot for a string where the first
  // render stored an int.
  if (g_flip.read()) {
    (void)use_signal([] { return std::string(); });
  } else {
    (void)use_signal([] { return 0; });
  }
  return placeholder();
}

TEST(HookOrderDeathTest, AHookCalledOutOfOrderStopsTheProcess) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        g_flip = Signal<bool>(false);
        Harness h(component(&Unstable));
        h.build();
        g_flip.set(true);
        h.turn();
      },
      "another order");
}

}  // namespace
}  // namespace reactive
