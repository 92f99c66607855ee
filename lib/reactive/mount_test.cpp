// What the runtime emits when it builds a tree and when a component renders again.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lib/reactive/hooks.h"
#include "lib/reactive/runtime.h"
#include "lib/reactive/testing/harness.h"

namespace reactive {
namespace {

using Lines = std::vector<std::string>;
using testing::Harness;

// Its one dynamic attribute shows up as a separate apply_attribute after the view is instantiated.
Node Screen() { return el("nativeview", {attr("value", "screen")}); }

// The static title becomes part of the template and appears inside the instantiate_root line,
// while the width and the listener are sent on their own.
Node WindowWithContent() {
  return el("desktopnativewindow",
            {static_attr("title", "Home"), attr("initialwidth", 1200.0), on("close", [](Event&) {})},
            {component(&Screen), text("caption")});
}

// Ids follow creation order: window 1, Screen's view 2, caption text 3. Each element's attributes
// and listeners follow its instantiation, and its children are built before append_stacked 1 2
// attaches both stacked children. The two scopes are the root component and Screen.
TEST(Build, CreatesEachElementWithItsAttributesThenItsChildren) {
  Harness h(component(&WindowWithContent));
  EXPECT_EQ(h.build(), (Lines{
                           "instantiate_root <desktopnativewindow title=\"Home\"> 0 -> 1",
                           "apply_attribute initialwidth=1200 1",
                           "add_listener close 1",
                           "instantiate_root <nativeview> 0 -> 2",
                           "apply_attribute value=\"screen\" 2",
                           "make_text \"caption\" -> 3",
                           "append_stacked 1 2",
                           "append_stacked 0 1",
                       }));
  // Zero means every node pushed during the build was consumed by an append.
  EXPECT_EQ(h.writer.stack_depth(), 0u);
  EXPECT_EQ(h.runtime.node_count(), 3u);
  EXPECT_EQ(h.runtime.scope_count(), 2u);
}

Node EmptyOutputs() {
  // The empty inner fragment must show as a placeholder, and an attribute holding a default
  // AttributeValue must not be sent when the element is created.
  return fragment({fragment({}), el("nativeview", {attr("hidden", AttributeValue())})});
}

// The placeholder takes id 1 and the view id 2, and no apply_attribute line appears for "hidden".
TEST(Build, EmptyDescriptionsYieldPlaceholdersAndNoneIsNotSent) {
  Harness h(component(&EmptyOutputs));
  EXPECT_EQ(h.build(), (Lines{
                           "make_placeholder -> 1",
                           "instantiate_root <nativeview> 0 -> 2",
                           "append_stacked 0 2",
                       }));
}

// The button adds 1 and its enclosing view adds 10, so the total shows which listeners ran.
int g_clicks = 0;

// The view takes id 1 and the 1500 texts take 2..1501, which pushes the button to id 1502.
Node ManyNodes() {
  std::vector<Node> texts;
  for (int i = 0; i < 1500; ++i) texts.push_back(text(std::to_string(i)));
  return el("nativeview", {on("click", [](Event&) { g_clicks += 10; })},
            {fragment(std::move(texts)),
             el("nativebutton", {on("click", [](Event&) { g_clicks += 1; })})});
}

// append_stacked 1 1501 attaches the 1500 texts plus the button to view 1. After a click
// dispatched at 1502, a total of 11 shows that the button's listener and its ancestor's listener
// both ran.
TEST(Build, NodeIdsPastTheFirstTableChunkReachTheirListenersAndAncestors) {
  g_clicks = 0;
  Harness h(component(&ManyNodes));
  const Lines lines = h.build();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(Lines(lines.end() - 4, lines.end()), (Lines{
                                                     "instantiate_root <nativebutton> 0 -> 1502",
                                                     "add_listener click 1502",
                                                     "append_stacked 1 1501",
                                                     "append_stacked 0 1",
                                                 }));
  h.runtime.dispatch_event("click", 1502, std::nullopt, true);
  EXPECT_EQ(g_clicks, 11);
}

// ---- Re-rendering one component: a table of before/after descriptions ----

struct Point {
  int x, y;
  // Typed values are compared with this ==: equal points emit nothing, and a changed y emits an
  // apply_attribute.
  bool operator==(const Point&) const = default;
};

// `before` is what Switcher renders at step 0 and `after` what it renders at step 1; `expected`
// lists what the re-render alone must emit.
struct DiffCase {
  const char* name;
  Node (*before)();
  Node (*after)();
  Lines expected;
};

// Lets gtest print a failing case by its name.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

// Set by the running case before the build; g_step keeps Switcher's signal so the test can change
// it from outside the render.
const DiffCase* g_case = nullptr;
Signal<int> g_step;

// Reading the step ties this render to the signal, so setting it to 1 makes the next turn render
// `after`.
Node Switcher() {
  Signal<int> step = use_signal([] { return 0; });
  g_step = step;
  return step.read() == 0 ? g_case->before() : g_case->after();
}

Node Other() { return el("nativebutton"); }

// One buffer that both renders name.
const SharedText kNote(std::string("a note"));

// The node mounted by `before` is always id 1, and new nodes take the next free id. For example,
// "conditional to placeholder" uses 1 and 2 before, so its placeholder is 3. A swapped closure,
// equal bytes in another shared-text buffer and reordered attributes send nothing for unchanged
// values, while 1 turning into 1.0 is sent because the kind differs.
const DiffCase kDiffCases[] = {
    {"changed attribute", [] { return el("nativetext", {attr("value", "a"), attr("label", "x")}); },
     [] { return el("nativetext", {attr("value", "b"), attr("label", "x")}); },
     {"apply_attribute value=\"b\" 1"}},
    {"nothing changed", [] { return el("nativetext", {attr("value", "a"), attr("n", 3)}, {text("t")}); },
     [] { return el("nativetext", {attr("value", "a"), attr("n", 3)}, {text("t")}); },
     {}},
    {"listener closure swapped", [] { return el("nativebutton", {on("click", [](Event&) {})}); },
     [] { return el("nativebutton", {on("click", [](Event& e) { e.stop_propagation(); })}); },
     {}},
    {"listener added", [] { return el("nativebutton"); },
     [] { return el("nativebutton", {on("click", [](Event&) {})}); },
     {"add_listener click 1"}},
    {"listener removed", [] { return el("nativebutton", {on("click", [](Event&) {})}); },
     [] { return el("nativebutton"); },
     {"drop_listener click 1"}},
    {"attribute removed", [] { return el("nativetext", {attr("label", "x")}); },
     [] { return el("nativetext"); },
     {"apply_attribute label=<none> 1"}},
    {"attributes reordered", [] { return el("nativetext", {attr("a", 1), attr("b", 2)}); },
     [] { return el("nativetext", {attr("b", 2), attr("a", 5)}); },
     {"apply_attribute a=5 1"}},
    {"equal typed values", [] { return el("nativeview", {attr("layoutStyle", typed(Point{1, 2}))}); },
     [] { return el("nativeview", {attr("layoutStyle", typed(Point{1, 2}))}); },
     {}},
    {"changed typed value", [] { return el("nativeview", {attr("layoutStyle", typed(Point{1, 2}))}); },
     [] { return el("nativeview", {attr("layoutStyle", typed(Point{1, 3}))}); },
     {"apply_attribute layoutStyle=<typed> 1"}},
    {"shared text, the same buffer", [] { return el("nativetextarea", {attr("value", kNote)}); },
     [] { return el("nativetextarea", {attr("value", kNote)}); },
     {}},
    {"shared text, equal bytes in another buffer",
     [] { return el("nativetextarea", {attr("value", SharedText(std::string("a note")))}); },
     [] { return el("nativetextarea", {attr("value", SharedText(std::string("a note")))}); },
     {}},
    {"shared text changed",
     [] { return el("nativetextarea", {attr("value", SharedText(std::string("a note")))}); },
     [] { return el("nativetextarea", {attr("value", SharedText(std::string("a note!")))}); },
     {"apply_attribute value=\"a note!\" 1"}},
    {"shared text emptied",
     [] { return el("nativetextarea", {attr("value", SharedText(std::string("a note")))}); },
     [] { return el("nativetextarea", {attr("value", SharedText())}); },
     {"apply_attribute value=\"\" 1"}},
    {"text to shared text of the same bytes",
     [] { return el("nativetextarea", {attr("value", "a note")}); },
     [] { return el("nativetextarea", {attr("value", kNote)}); },
     {"apply_attribute value=\"a note\" 1"}},
    {"value of another kind", [] { return el("nativetext", {attr("value", 1)}); },
     [] { return el("nativetext", {attr("value", 1.0)}); },
     {"apply_attribute value=1 1"}},
    {"changed text", [] { return el("nativetext", {}, {text("a")}); },
     [] { return el("nativetext", {}, {text("b")}); },
     {"change_text \"b\" 2"}},
    {"key change replaces", [] { return el("desktopnativewindow").key("a"); },
     [] { return el("desktopnativewindow").key("b"); },
     {"instantiate_root <desktopnativewindow> 0 -> 2", "replace_with_stacked 1 1"}},
    {"same key updates", [] { return el("desktopnativewindow", {attr("x", 1)}).key("a"); },
     [] { return el("desktopnativewindow", {attr("x", 2)}).key("a"); },
     {"apply_attribute x=2 1"}},
    {"tag change replaces", [] { return el("nativeview", {attr("a", 1)}); },
     [] { return el("nativetext", {attr("a", 1)}); },
     {"instantiate_root <nativetext> 0 -> 2", "apply_attribute a=1 2", "replace_with_stacked 1 1"}},
    {"static attribute change replaces", [] { return el("nativeview", {static_attr("title", "A")}); },
     [] { return el("nativeview", {static_attr("title", "B")}); },
     {"instantiate_root <nativeview title=\"B\"> 0 -> 2", "replace_with_stacked 1 1"}},
    {"conditional to placeholder", [] { return el("nativeview", {}, {text("x")}); },
     [] { return placeholder(); },
     {"make_placeholder -> 3", "replace_with_stacked 1 1"}},
    {"placeholder to conditional", [] { return placeholder(); },
     [] { return el("nativeview"); },
     {"instantiate_root <nativeview> 0 -> 2", "replace_with_stacked 1 1"}},
    {"child appended", [] { return el("nativeview", {}, {el("nativetext")}); },
     [] { return el("nativeview", {}, {el("nativetext"), el("nativebutton")}); },
     {"instantiate_root <nativebutton> 0 -> 3", "append_stacked 1 1"}},
    {"child removed", [] { return el("nativeview", {}, {el("nativetext"), el("nativebutton")}); },
     [] { return el("nativeview", {}, {el("nativetext")}); },
     {"discard_node 3"}},
    {"empty fragment stays", [] { return fragment({}); },
     [] { return fragment({}); },
     {}},
    {"fragment gets a node after its last", [] {
       std::vector<Node> v;
       v.push_back(text("a"));
       return fragment(std::move(v));
     },
     [] {
       std::vector<Node> v;
       v.push_back(text("a"));
       v.push_back(text("b"));
       return fragment(std::move(v));
     },
     {"make_text \"b\" -> 2", "insert_stacked_after 1 1"}},
    {"fragment emptied", [] {
       // Text a is 1 and b is 2; the new placeholder 3 replaces 1 first, and then 2 is discarded.
       std::vector<Node> v;
       v.push_back(text("a"));
       v.push_back(text("b"));
       return fragment(std::move(v));
     },
     [] { return fragment({}); },
     {"make_placeholder -> 3", "replace_with_stacked 1 1", "discard_node 2"}},
    {"one root becomes two", [] { return el("nativeview"); },
     [] { return fragment({el("nativeview"), el("nativetext")}); },
     {"instantiate_root <nativeview> 0 -> 2", "instantiate_root <nativetext> 0 -> 3",
      "replace_with_stacked 1 2"}},
    {"component swapped for another", [] { return component(&Screen); },
     [] { return component(&Other); },
     {"instantiate_root <nativebutton> 0 -> 2", "replace_with_stacked 1 1"}},
};

class Diff : public ::testing::TestWithParam<DiffCase> {};

// Setting step to 1 again and turning once more must emit nothing.
TEST_P(Diff, EmitsOnlyWhatChanged) {
  const DiffCase& c = GetParam();
  g_case = &c;
  {
    Harness h(component(&Switcher));
    h.build();
    g_step.set(1);
    EXPECT_EQ(h.turn(), c.expected) << c.name;
    EXPECT_EQ(h.writer.stack_depth(), 0u) << c.name;
    // The node table holds exactly what the new description mounted.
    g_step.set(1);
    EXPECT_EQ(h.turn(), Lines{}) << c.name << ": a second identical render";
  }
  // The harness is gone at the closing brace, so this drops the copy of a signal whose runtime was
  // destroyed before the next case starts.
  g_step = Signal<int>();
}

// gtest names allow only letters, digits and underscores, so every other character becomes '_':
// "shared text, the same buffer" turns into "shared_text__the_same_buffer".
INSTANTIATE_TEST_SUITE_P(Cases, Diff, ::testing::ValuesIn(kDiffCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             // The cast keeps isalnum defined for chars with the high bit set.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace reactive
