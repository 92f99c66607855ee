// Event dispatch by name: the target's listener, then its element ancestors while the event
// propagates and no listener stopped it.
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

// Shared by every dispatch case, so each test clears it after building.
Lines g_log;
std::string g_stop_at;

// `label` is compared with g_stop_at by contents, because std::string == const char* compares
// characters, not pointers.
Listener logger(const char* label) {
  return [label](Event& e) {
    std::string line = std::string(label) + " " + std::string(e.name());
    if (e.has_text()) line += "=" + e.text();
    g_log.push_back(line);
    if (g_stop_at == label) e.stop_propagation();
  };
}

// ids: outer view 1, inner view 2, button 3, the button's text 4.
Node Inner() {
  return el("nativeview", {on("click", logger("inner")), on("close", logger("inner"))},
            {el("nativebutton", {on("click", logger("button")), on("input", logger("button"))},
                {text("press")})});
}

Node Outer() {
  return el("nativeview", {on("click", logger("outer")), on("close", logger("outer")),
                           on("input", logger("outer"))},
            {component(&Inner)});
}

struct DispatchCase {
  const char* name;
  const char* event;
  NodeId target;
  std::optional<std::string> text;
  bool propagates;
  const char* stop_at;
  Lines expected;
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

// Case 2 targets the text node (4), and dispatch starts from it and walks up through the button.
// Case 6 sends a non-propagating "close" to the button, which has no "close" listener, so nothing
// runs even though its parent has one. In case 7 the inner view has no "input" listener, so only
// the button and the outer view log.
const DispatchCase kDispatchCases[] = {
    {"propagates across the component boundary", "click", 3, std::nullopt, true, "",
     {"button click", "inner click", "outer click"}},
    {"starts at an element without a listener", "click", 4, std::nullopt, true, "",
     {"button click", "inner click", "outer click"}},
    {"stopped by the target", "click", 3, std::nullopt, true, "button", {"button click"}},
    {"stopped by an ancestor", "click", 3, std::nullopt, true, "inner",
     {"button click", "inner click"}},
    {"does not propagate", "close", 2, std::nullopt, false, "", {"inner close"}},
    {"non-propagating without a target listener", "close", 3, std::nullopt, false, "", {}},
    {"carries its text", "input", 3, std::string("hello"), true, "",
     {"button input=hello", "outer input=hello"}},
    {"unknown node", "click", 99, std::nullopt, true, "", {}},
    {"the root container", "click", 0, std::nullopt, true, "", {}},
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ReachesTheListenersInOrder) {
  const DispatchCase& c = GetParam();
  Harness h(component(&Outer));
  h.build();
  g_log.clear();
  // Reset for every case, because an earlier case may have left a label that stops propagation.
  g_stop_at = c.stop_at;
  h.runtime.dispatch_event(c.event, c.target, c.text, c.propagates);
  EXPECT_EQ(g_log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dispatch, ::testing::ValuesIn(kDispatchCases));

// A listener that keeps the event's text shares the buffer the event was given: the target's
// and an ancestor's listeners keep the same bytes, and nothing was copied on the way.
std::vector<SharedText> g_kept;

Node Keeper() {
  auto keep = [](Event& e) { g_kept.push_back(e.shared_text()); };
  return el("nativeview", {on("input", keep)}, {el("nativetextarea", {on("input", keep)})});
}

TEST(Dispatch, AKeptTextSharesTheEventsBuffer) {
  g_kept.clear();
  // 4096 bytes is far beyond any small-string buffer, so the string owns a heap buffer whose
  // address survives the move. That address identifies the buffer in the checks below.
  std::string text(4096, 'n');
  const char* const bytes = text.data();
  {
    Harness h(component(&Keeper));
    h.build();
    h.runtime.dispatch_event("input", 2, std::move(text), true);
    // Each dispatch reaches the textarea (2) and then its view, so two dispatches keep four texts;
    // the second pair is empty.
    h.runtime.dispatch_event("input", 2, std::string(), true);
  }
  // Checked after the Harness is destroyed, so the kept texts outlive the runtime that dispatched
  // them.
  ASSERT_EQ(g_kept.size(), 4u);
  EXPECT_EQ(g_kept[0], std::string(4096, 'n'));
  EXPECT_EQ(g_kept[0].str().data(), bytes);
  EXPECT_EQ(g_kept[1].str().data(), bytes);
  EXPECT_TRUE(g_kept[2].empty());
  EXPECT_TRUE(g_kept[3].empty());
  g_kept.clear();
}

// ---- Listeners run in their component's scope ----

Signal<bool> g_listener_show;
int g_task_frames = 0;

// Counts live Frame objects, including the copy moved into the coroutine frame, so the count shows
// whether the task's frame still exists.
struct Frame {
  Frame() { ++g_task_frames; }
  Frame(Frame&&) noexcept { ++g_task_frames; }
  ~Frame() { --g_task_frames; }
};

// Never completes, so only destroying the task brings g_task_frames back to 0.
async::Task<void> wait_forever(Frame) { co_await async::pending<void>(); }

Node Spawner() {
  return el("nativebutton", {on("click", [](Event&) { spawn(wait_forever(Frame{})); })});
}

Node Shell() { return g_listener_show.read() ? component(&Spawner) : placeholder(); }

TEST(Listeners, ATaskSpawnedByAListenerEndsWithItsComponent) {
  g_listener_show = Signal<bool>(true);
  {
    Harness h(component(&Shell));
    h.build();
    // Id 1 is the Spawner's button, the first node the tree allocates. The listener only spawns
    // the task, and turn() polls it.
    h.runtime.dispatch_event("click", 1, std::nullopt, true);
    h.turn();
    EXPECT_EQ(h.runtime.task_count(), 1u);
    EXPECT_EQ(g_task_frames, 1);

    // Shell now renders a placeholder, so the Spawner instance unmounts and its task is destroyed
    // with it.
    g_listener_show.set(false);
    h.turn();
    EXPECT_EQ(h.runtime.task_count(), 0u);
    EXPECT_EQ(g_task_frames, 0);

    // The button is gone: an event for its old id reaches nothing.
    h.runtime.dispatch_event("click", 1, std::nullopt, true);
    EXPECT_EQ(h.runtime.task_count(), 0u);
  }
  // Replaces the global with an empty signal so the one used here does not carry into later tests.
  g_listener_show = {};
}

}  // namespace
}  // namespace reactive
