// Components and their instances: props, render passes, unmounting.
#include <gtest/gtest.h>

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

// Counts live copies, so a test sees whether a task's frame was destroyed.
struct Alive {
  // Every constructor adds one and the destructor subtracts one, so count is the number of live
  // Alive objects, here the copy held in a task's coroutine frame.
  static inline int count = 0;
  Alive() { ++count; }
  Alive(const Alive&) { ++count; }
  Alive(Alive&&) noexcept { ++count; }
  ~Alive() { --count; }
};

// ---- Props ----

struct LabelProps {
  std::string text;
  // Compared when the parent renders again; equal props let Label be skipped, as the Props test
  // checks.
  bool operator==(const LabelProps&) const = default;
};

struct ParentState {
  int tick = 0;
  std::string label = "a";
};

int g_label_renders = 0;
// Assigned by Parent's render so that the test can write the signal from outside.
Signal<ParentState> g_parent_state;

Node Label(const LabelProps& p) {
  ++g_label_renders;
  return el("nativetext", {attr("value", p.text)});
}

Node Parent() {
  g_parent_state = use_signal([] { return ParentState{}; });
  const ParentState& s = g_parent_state.read();
  return el("nativeview", {attr("tick", s.tick)}, {component(&Label, LabelProps{s.label})});
}

TEST(Props, EqualPropsSkipTheChildAndChangedPropsRenderIt) {
  g_label_renders = 0;
  {
    Harness h(component(&Parent));
    h.build();
    EXPECT_EQ(g_label_renders, 1);

    // Changing only tick updates the view's attribute; Label's props stay equal, so Label does not
    // render again.
    g_parent_state.update([](ParentState& s) { s.tick = 1; });
    EXPECT_EQ(h.turn(), (Lines{"apply_attribute tick=1 1"}));
    EXPECT_EQ(g_label_renders, 1);

    // A new label makes the props differ, so Label renders a second time and its text's value
    // changes.
    g_parent_state.update([](ParentState& s) { s.label = "b"; });
    EXPECT_EQ(h.turn(), (Lines{"apply_attribute value=\"b\" 2"}));
    EXPECT_EQ(g_label_renders, 2);
  }
  // Resets the global handle after the harness is gone, so no later test holds this test's signal.
  g_parent_state = {};
}

// ---- One render pass: parents first, each once, removed ones skipped ----

Signal<int> g_shared;
std::vector<std::string> g_render_log;

Node Child() {
  g_render_log.push_back("child " + std::to_string(g_shared.read()));
  return text("c");
}

Node Holder() {
  const int v = g_shared.read();
  g_render_log.push_back("holder " + std::to_string(v));
  // From 10 up the holder returns a placeholder, which takes Child and its scope out of the tree.
  if (v >= 10) return placeholder();
  return el("nativeview", {}, {component(&Child)});
}

TEST(RenderPass, RendersParentsBeforeChildrenEachOnceAndSkipsRemovedOnes) {
  g_shared = Signal<int>(0);
  {
    Harness h(component(&Holder));
    h.build();
    g_render_log.clear();

    g_shared.set(1);  // both read it: both dirty
    EXPECT_TRUE(h.runtime.poll_for_work(async::Waker()));
    h.runtime.render_immediate(h.writer);
    // One pass renders the holder before its child, each once, even though both were dirty.
    EXPECT_EQ(g_render_log, (Lines{"holder 1", "child 1"}));
    EXPECT_FALSE(h.runtime.has_dirty());

    g_render_log.clear();
    g_shared.set(10);  // the holder's render removes the child
    EXPECT_EQ(h.turn(), (Lines{"make_placeholder -> 3", "replace_with_stacked 1 1"}));
    // Child was dirty too, but its scope went away during the holder's render, so it never ran;
    // only the holder's scope is left.
    EXPECT_EQ(g_render_log, (Lines{"holder 10"}));
    EXPECT_EQ(h.runtime.scope_count(), 1u);
  }
  g_shared = {};
}

// ---- Unmounting drops everything below ----

Signal<bool> g_show;
Signal<bool> g_flag;

// Alive is taken by value, so its copy lives in the coroutine frame until the task is destroyed.
async::Task<void> wait_forever(Alive) { co_await async::pending<void>(); }

Node Doomed() {
  use_hook([] {
    spawn(wait_forever(Alive{}));
    return 0;
  });
  Memo<int> doubled = use_memo([] { return g_shared.read() * 2; });
  // Writes g_flag, which Toggle reads, so the unmount makes the parent dirty.
  use_on_unmount([] { g_flag.set(false); });
  return el("nativetext", {attr("value", doubled.read() + g_shared.read())},
            {el("nativebutton", {on("click", [](Event&) {})})});
}

Node Toggle() {
  const bool flag = g_flag.read();
  if (!g_show.read()) return el("nativeview", {attr("flag", flag)});
  return el("nativeview", {attr("flag", flag)}, {component(&Doomed)});
}

TEST(Unmount, DropsTasksSubscriptionsNodesAndInstances) {
  g_shared = Signal<int>(1);
  g_show = Signal<bool>(true);
  g_flag = Signal<bool>(true);
  {
    Harness h(component(&Toggle));
    h.build();
    h.turn();  // the spawned task is polled and waits
    EXPECT_EQ(h.runtime.task_count(), 1u);
    EXPECT_EQ(Alive::count, 1);
    EXPECT_EQ(g_shared.subscriber_count(), 2u);  // the child's render and its memo
    EXPECT_EQ(h.runtime.scope_count(), 2u);
    // Three nodes: the view, the text and its button.
    EXPECT_EQ(h.runtime.node_count(), 3u);

    g_show.set(false);
    // Hiding drops the whole subtree in one discard: the task and its frame, both subscriptions,
    // the child scope and two nodes.
    EXPECT_EQ(h.turn(), (Lines{"discard_node 2"}));
    EXPECT_EQ(h.runtime.task_count(), 0u);
    EXPECT_EQ(Alive::count, 0);
    EXPECT_EQ(g_shared.subscriber_count(), 0u);
    EXPECT_EQ(h.runtime.scope_count(), 1u);
    EXPECT_EQ(h.runtime.node_count(), 1u);

    // The unmount hook's write was queued during the diff and made the parent dirty after it.
    EXPECT_TRUE(h.runtime.has_dirty());
    EXPECT_EQ(h.turn(), (Lines{"apply_attribute flag=false 1"}));
  }
  g_shared = {};
  g_show = {};
  g_flag = {};
}

// A task whose cleanup writes a signal (an "in flight" flag) while its component unmounts.
struct ClearOnDrop {
  Signal<bool> flag;
  ClearOnDrop(Signal<bool> f) : flag(std::move(f)) {}
  // The move takes the signal from the source, and the destructor writes only while a signal is
  // held, so a moved-from guard writes nothing.
  ClearOnDrop(ClearOnDrop&& o) noexcept : flag(std::move(o.flag)) {}
  ~ClearOnDrop() {
    if (flag) flag.set(false);
  }
};

// guard is a parameter, so it lives in the coroutine frame and its destructor runs when the task
// is dropped.
async::Task<void> in_flight(ClearOnDrop guard) {
  (void)guard;
  co_await async::pending<void>();
}

Signal<bool> g_in_flight;

Node Busy() {
  use_hook([] {
    spawn(in_flight(ClearOnDrop(g_in_flight)));
    return 0;
  });
  return text("busy");
}

Node BusyHolder() {
  const bool busy = g_in_flight.read();
  // Reads g_in_flight, so the guard's write from the dropped task makes this component dirty.
  return el("nativeview", {attr("busy", busy)}, {g_show.read() ? component(&Busy) : placeholder()});
}

TEST(Unmount, ACleanupWriteDuringTheDiffIsQueuedNotReentered) {
  g_in_flight = Signal<bool>(true);
  g_show = Signal<bool>(true);
  {
    Harness h(component(&BusyHolder));
    h.build();
    h.turn();
    g_show.set(false);
    // Hiding Busy drops its task during this turn's diff; the guard's write reaches the signal at
    // once, while the re-render waits for the next turn.
    EXPECT_EQ(h.turn(), (Lines{"make_placeholder -> 3", "replace_with_stacked 2 1"}));
    EXPECT_FALSE(g_in_flight.peek());
    EXPECT_EQ(h.turn(), (Lines{"apply_attribute busy=false 1"}));
  }
  g_in_flight = {};
  g_show = {};
}

TEST(Unmount, DestroyingTheRuntimeLeavesNoSubscriptionOnAGlobalSignal) {
  // A static signal outlives each runtime, so it shows whether destroying the runtime removes its
  // subscription.
  static GlobalSignal<int> counter(0);
  struct Reader {
    static Node render() { return text(std::to_string(counter.read())); }
  };
  {
    Harness h(component(&Reader::render));
    h.build();
    // Reader's render is the one subscriber.
    EXPECT_EQ(counter.subscriber_count(), 1u);
  }
  EXPECT_EQ(counter.subscriber_count(), 0u);
  counter.set(1);  // no runtime is told any more
}

}  // namespace
}  // namespace reactive
