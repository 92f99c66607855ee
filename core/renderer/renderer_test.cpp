// The renderer's mutation operations: ids, the runtime's node ids, the node and template
// stacks, and the commands each operation sends.
#include "core/renderer/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/renderer/testing/command_text.h"
#include "core/renderer/testing/templates.h"

namespace core {
namespace {

using testing::command_texts;
using testing::element;
using testing::one_root;
using testing::slot;
using testing::text;
using Lines = std::vector<std::string>;

class RendererTest : public ::testing::Test {
 protected:
  // The commands sent since the last call (no window exists, so there are no frames).
  Lines sent() { return command_texts(renderer.take_commands()); }

  LogCapture log;  // keeps the take-out's log lines off standard error
  Renderer renderer;
};

TEST_F(RendererTest, IdsCountUpFromOneAcrossEveryKindOfNode) {
  renderer.instantiate_root(
      one_root(element("nativeview", {}, {text("a"), slot(), element("mystery")})), 0, 5);
  renderer.make_text("b", 6);
  renderer.make_placeholder(7);
  renderer.instantiate_root(one_root(element("nativebutton")), 0, 8);
  EXPECT_EQ(sent(), (Lines{
                        "createNativeView 1",
                        "createTextNode 2 \"a\"",
                        "createPlaceholder 3",
                        "createPlaceholder 4",
                        "appendChildren 1 [2, 3, 4]",
                        "createTextNode 5 \"b\"",
                        "createPlaceholder 6",
                        "createNativeButton 7",
                    }));
}

TEST_F(RendererTest, ANodeTheRendererNeverSawGetsAFreshId) {
  renderer.make_text("x", 1);  // id 1
  renderer.discard_node(42);
  renderer.change_text("y", 43);
  renderer.add_listener("hover", 44);  // not an event name: no id is handed out
  renderer.add_listener("click", 45);
  EXPECT_EQ(sent(), (Lines{
                        "createTextNode 1 \"x\"",
                        "remove 2",
                        "setText 3 \"y\"",
                        "addEventListener 4 kind 4",
                    }));
}

TEST_F(RendererTest, AReusedRuntimeIdNamesOnlyItsNewNode) {
  renderer.instantiate_root(one_root(element("nativetext")), 0, 7);  // id 1
  ASSERT_EQ(renderer.runtime_node_for(1), 7u);
  renderer.discard_node(7);
  renderer.instantiate_root(one_root(element("nativebutton")), 0, 7);  // id 2
  renderer.add_listener("click", 7);
  EXPECT_EQ(renderer.runtime_node_for(1), std::nullopt);
  EXPECT_EQ(renderer.runtime_node_for(2), 7u);
  EXPECT_EQ(renderer.runtime_node_for(0), 0u);  // the root container
  EXPECT_EQ(renderer.runtime_node_for(99), std::nullopt);
  const Lines lines = sent();
  EXPECT_EQ(lines.back(), "addEventListener 2 kind 4");
}

TEST_F(RendererTest, ReMappingARuntimeIdWithoutForgettingLeavesTheOldElementUnnamed) {
  renderer.make_text("a", 3);  // id 1
  renderer.make_text("b", 3);  // id 2: the runtime moved on without discarding
  EXPECT_EQ(renderer.runtime_node_for(1), std::nullopt);
  EXPECT_EQ(renderer.runtime_node_for(2), 3u);
}

TEST_F(RendererTest, BindPathWalksTheLastLoadedRoot) {
  const auto tmpl =
      one_root(element("nativeview", {}, {element("nativebutton"), element("nativetext")}));
  renderer.bind_path({}, 20);  // no root loaded yet: nothing
  renderer.instantiate_root(tmpl, 0, 10);  // view 1, button 2, text 3
  struct Case {
    std::vector<std::uint8_t> path;
    ElementId element;
  };
  const Case cases[] = {
      {{0}, 2},
      {{1}, 3},
      {{}, 1},
      {{5}, 1},     // out of range: the walk stops where it is
      {{0, 3}, 2},  // a button has no children
  };
  reactive::NodeId runtime_id = 30;
  for (const Case& c : cases) {
    renderer.bind_path(c.path, runtime_id);
    EXPECT_EQ(renderer.runtime_node_for(c.element), runtime_id);
    ++runtime_id;
  }
  EXPECT_EQ(renderer.runtime_node_for(4), std::nullopt);
  renderer.add_listener("click", 20);  // never bound: a fresh id
  EXPECT_EQ(sent().back(), "addEventListener 4 kind 4");
}

TEST_F(RendererTest, StackedNodesAreAppendedDeepestFirst) {
  renderer.make_text("a", 1);
  renderer.make_text("b", 2);
  renderer.make_text("c", 3);
  renderer.append_stacked(0, 2);
  renderer.stack_node(1);
  renderer.append_stacked(9, 1);
  const Lines lines = sent();
  EXPECT_EQ(lines[3], "appendChildren 0 [2, 3]");
  EXPECT_EQ(lines[4], "appendChildren 4 [1]");  // runtime id 9 was never seen
}

TEST_F(RendererTest, InsertedNodesNameTheAnchorAndTheRootContainer) {
  renderer.make_text("anchor", 1);
  renderer.make_text("a", 2);
  renderer.make_text("b", 3);
  renderer.insert_stacked_after(1, 2);
  renderer.make_text("c", 4);
  renderer.insert_stacked_before(1, 1);
  const Lines lines = sent();
  // After an anchor, each new node goes after the one before it.
  EXPECT_EQ(Lines(lines.begin() + 3, lines.end()), (Lines{
                                                        "insertAfter 0 2 1",
                                                        "insertAfter 0 3 2",
                                                        "createTextNode 4 \"c\"",
                                                        "insertBefore 0 4 1",
                                                    }));
}

// The shell puts an inserted node directly after (or before) the node its command names. Replayed
// that way, the inserts must leave the shell's children in the core's order.
TEST_F(RendererTest, InsertsLeaveTheShellsChildrenInTheCoresOrder) {
  for (const bool after : {true, false}) {
    for (std::size_t count = 1; count <= 3; ++count) {
      const std::string name = std::string(after ? "after" : "before") + " x" +
                               std::to_string(count);
      Renderer r;
      // A view (2) holding three texts (3, 4, 5); the anchor is the middle one.
      r.instantiate_root(one_root(element("desktopnativewindow", {},
                                          {element("nativeview", {},
                                                   {element("nativetext"), element("nativetext"),
                                                    element("nativetext")})})),
                         0, 1);
      r.append_stacked(0, 1);
      for (std::uint8_t i = 0; i < 3; ++i) r.bind_path(std::vector<std::uint8_t>{0, i}, 10 + i);
      r.take_commands();
      std::vector<ElementId> shell = {3, 4, 5};
      for (std::size_t i = 0; i < count; ++i) {
        r.instantiate_root(one_root(element("nativeview")), 0, 20 + i);
      }
      if (after) {
        r.insert_stacked_after(11, count);
      } else {
        r.insert_stacked_before(11, count);
      }
      for (const RenderCommand& command : r.take_commands()) {
        if (const auto* c = command.get_if<RenderCommand::InsertAfter>()) {
          shell.insert(std::find(shell.begin(), shell.end(), c->after) + 1, c->child);
        } else if (const auto* c = command.get_if<RenderCommand::InsertBefore>()) {
          shell.insert(std::find(shell.begin(), shell.end(), c->before), c->child);
        }
      }
      EXPECT_EQ(shell, r.layout().children(2)) << name;
      EXPECT_EQ(shell.size(), 3 + count) << name;
    }
  }
}

TEST_F(RendererTest, ReplacingForgetsTheOldNodeAndItsSubtree) {
  renderer.instantiate_root(one_root(element("nativeview", {}, {element("nativetext")})), 0, 1);
  renderer.bind_path(std::vector<std::uint8_t>{0}, 2);
  renderer.append_stacked(0, 1);
  renderer.make_text("new", 3);  // id 3
  renderer.replace_with_stacked(1, 1);
  EXPECT_EQ(sent().back(), "replaceWith 1 [3]");
  EXPECT_EQ(renderer.runtime_node_for(1), std::nullopt);
  EXPECT_EQ(renderer.runtime_node_for(2), std::nullopt);  // the child went with its parent
  EXPECT_EQ(renderer.runtime_node_for(3), 3u);
}

TEST_F(RendererTest, TestIdsFindLiveElementsInCreationOrderAndMakeNoCommand) {
  // A static id on a root and its child, and a dynamic one that is changed later.
  renderer.instantiate_root(
      one_root(element("nativeview", {{"testId", "box"}},
                       {element("nativebutton", {{"testId", "ok"}})})),
      0, 1);
  renderer.bind_path(std::vector<std::uint8_t>{0}, 2);
  renderer.append_stacked(0, 1);
  renderer.instantiate_root(one_root(element("nativebutton")), 0, 3);  // id 3
  renderer.apply_attribute("testId", std::string("ok"), 3);
  renderer.append_stacked(0, 1);
  EXPECT_EQ(sent(), (Lines{"createNativeView 1", "createNativeButton 2", "appendChildren 1 [2]",
                           "appendChildren 0 [1]", "createNativeButton 3",
                           "appendChildren 0 [3]"}));
  EXPECT_EQ(renderer.elements_with_test_id("ok"), (std::vector<ElementId>{2, 3}));
  EXPECT_EQ(renderer.elements_with_test_id("box"), (std::vector<ElementId>{1}));
  EXPECT_TRUE(renderer.elements_with_test_id("none").empty());

  renderer.apply_attribute("testId", std::string("other"), 3);
  EXPECT_EQ(renderer.elements_with_test_id("ok"), (std::vector<ElementId>{2}));
  // Replacing the view forgets it and its child.
  renderer.make_text("gone", 4);  // id 4
  renderer.replace_with_stacked(1, 1);
  EXPECT_TRUE(renderer.elements_with_test_id("ok").empty());
  EXPECT_TRUE(renderer.elements_with_test_id("box").empty());
  EXPECT_EQ(renderer.elements_with_test_id("other"), (std::vector<ElementId>{3}));
}

TEST_F(RendererTest, ListenersMapEventNamesExactly) {
  struct Case {
    const char* event;
    const char* added;  // nullptr: no command
  };
  const Case cases[] = {
      {"bottomdrawerdismiss", "kind 1"}, {"change", "kind 3"},    {"click", "kind 4"},
      {"close", "kind 5"},               {"input", "kind 6"},     {"popped", "kind 7"},
      {"qrdetected", "kind 8"},          {"activate", "kind 9"},  {"onclick", nullptr},
      {"Click", nullptr},                {"cameradevicelistchanged", nullptr},
      {"", nullptr},
  };
  renderer.make_text("t", 1);
  sent();
  for (const Case& c : cases) {
    renderer.add_listener(c.event, 1);
    renderer.drop_listener(c.event, 1);
    const Lines lines = sent();
    if (c.added == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.event;
    } else {
      EXPECT_EQ(lines, (Lines{std::string("addEventListener 1 ") + c.added,
                              std::string("removeEventListener 1 ") + c.added}))
          << c.event;
    }
  }
}

// --- fill_slot -------------------------------------------------------------------------------

TEST_F(RendererTest, FillSlotReplacesTheSlotOfTheNearestRootThatHasOne) {
  renderer.instantiate_root(one_root(element("nativeview", {}, {slot()})), 0, 1);  // 1, slot 2
  renderer.instantiate_root(one_root(element("nativeview")), 0, 2);                // 3
  renderer.make_text("fill", 3);                                                     // 4
  ASSERT_EQ(renderer.template_stack_depth(), 2u);
  renderer.fill_slot(std::vector<std::uint8_t>{0}, 1);
  EXPECT_EQ(sent().back(), "replaceWith 2 [4]");
  EXPECT_EQ(renderer.template_stack_depth(), 1u);  // the completed root above it is dropped
  renderer.fill_slot(std::vector<std::uint8_t>{0}, 0);  // that slot is filled already
  EXPECT_TRUE(sent().empty());
}

TEST_F(RendererTest, FillSlotWithoutASlotAtThePathChangesNothing) {
  renderer.instantiate_root(
      one_root(element("nativeview", {}, {element("mystery"), element("nativetext")})), 0, 1);
  renderer.make_text("waiting", 2);  // id 4
  sent();
  struct Case {
    std::vector<std::uint8_t> path;
  };
  const Case cases[] = {{{0}},  // a placeholder of an unrecognised tag is no template slot
                        {{1}},
                        {{}}};
  for (const Case& c : cases) {
    renderer.fill_slot(c.path, 1);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(renderer.template_stack_depth(), 1u);
  }
  renderer.append_stacked(0, 1);  // the stacked node is still there
  EXPECT_EQ(sent(), (Lines{"appendChildren 0 [4]"}));
}

TEST_F(RendererTest, FillSlotWithAnEmptyTemplateStackDoesNothing) {
  renderer.fill_slot(std::vector<std::uint8_t>{0}, 0);
  EXPECT_TRUE(sent().empty());
}

// --- the runtime's contract ------------------------------------------------------------------

TEST(RendererDeathTest, BrokenRuntimeInvariantsStopTheProcess) {
  Renderer renderer;
  EXPECT_DEATH(renderer.append_stacked(0, 1), "more nodes taken than stacked");
  EXPECT_DEATH(renderer.instantiate_root(one_root(element("nativeview")), 1, 1),
               "template root does not exist");
}

}  // namespace
}  // namespace core
