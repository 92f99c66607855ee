// The take-out: the attach pass, the layout of every window, frame and debug commands, and the
// log lines; and how the layout tree follows the element tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/renderer/renderer.h"
#include "core/renderer/testing/command_text.h"
#include "core/renderer/testing/templates.h"

namespace core {
namespace {

using testing::command_texts;
using testing::element;
using testing::one_root;
using testing::slot;
using testing::typed;
using Lines = std::vector<std::string>;

using testing::sized;

Lines frames_of(const std::vector<RenderCommand>& batch) {
  Lines out;
  for (const auto& command : batch) {
    if (command.kind() == RenderCommandKind::applyLayout ||
        command.kind() == RenderCommandKind::debugLayoutInfo) {
      out.push_back(testing::command_text(command));
    }
  }
  return out;
}

class TakeCommandsTest : public ::testing::Test {
 protected:
  // Loads `root` as runtime node `id` and appends it to the root container.
  void mount(reactive::TemplateNode root, reactive::NodeId id) {
    renderer.instantiate_root(one_root(std::move(root)), 0, id);
    renderer.append_stacked(0, 1);
  }
  void style(reactive::NodeId id, const flexbox::Style& style) {
    renderer.apply_attribute("layoutStyle", typed(style), id);
  }
  Lines frames(bool debug_layout = false) { return frames_of(renderer.take_commands(debug_layout)); }

  LogCapture log;
  Renderer renderer;
};

TEST_F(TakeCommandsTest, AWindowWithAViewAndTwoButtons) {
  renderer.instantiate_root(
      one_root(element("desktopnativewindow", {{"title", "Home"}},
                       {element("nativeview", {},
                                {element("nativebutton", {{"label", "One"}}),
                                 element("nativebutton", {{"label", "Two"}})})})),
      0, 1);
  renderer.bind_path(std::vector<std::uint8_t>{0}, 2);
  flexbox::Style column;
  column.flex_direction = flexbox::FlexDirection::Column;
  column.flex_grow = 1;
  column.padding = flexbox::Edges<float>::all(20);
  style(2, column);
  renderer.bind_path(std::vector<std::uint8_t>{0, 0}, 3);
  flexbox::Style button;
  button.height = flexbox::Length::points(30);
  style(3, button);  // before the button has a layout node
  renderer.bind_path(std::vector<std::uint8_t>{0, 1}, 4);
  style(4, button);
  renderer.add_listener("click", 3);
  renderer.append_stacked(0, 1);

  EXPECT_EQ(command_texts(renderer.take_commands()), (Lines{
                                                         "createDesktopNativeWindow 1",
                                                         "attributeDesktopNativeWindowTitle 1 \"Home\"",
                                                         "createNativeView 2",
                                                         "createNativeButton 3",
                                                         "attributeNativeButtonLabel 3 \"One\"",
                                                         "createNativeButton 4",
                                                         "attributeNativeButtonLabel 4 \"Two\"",
                                                         "appendChildren 2 [3, 4]",
                                                         "appendChildren 1 [2]",
                                                         "addEventListener 3 kind 4",
                                                         "appendChildren 0 [1]",
                                                         "applyLayout 1 (0, 0) 800x600",
                                                         "applyLayout 2 (0, 0) 800x600",
                                                         "applyLayout 3 (20, 20) 760x30",
                                                         "applyLayout 4 (20, 50) 760x30",
                                                     }));
  EXPECT_EQ(log.messages(), (Lines{
                                "layout tree (window 1): available 800x600",
                                "  1 [desktopnativewindow]: (0, 0) 800x600",
                                "  2 [nativeview]: (0, 0) 800x600",
                                "  3 [nativebutton]: (20, 20) 760x30",
                                "  4 [nativebutton]: (20, 50) 760x30",
                                "take_commands: 15 commands",
                            }));

  // Nothing pending: the batch is the frames alone.
  EXPECT_EQ(frames(), (Lines{
                          "applyLayout 1 (0, 0) 800x600",
                          "applyLayout 2 (0, 0) 800x600",
                          "applyLayout 3 (20, 20) 760x30",
                          "applyLayout 4 (20, 50) 760x30",
                      }));
  EXPECT_EQ(log.messages().back(), "take_commands: 4 commands");
}

TEST_F(TakeCommandsTest, WindowsAreLaidOutAtTheirRecordedSize) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<double, double>> resizes;
    const char* line;
  };
  const Case cases[] = {
      {{}, {}, "layout tree (window 1): available 800x600"},
      {{{"initialwidth", "1200"}, {"initialheight", "800"}}, {},
       "layout tree (window 1): available 1200x800"},
      {{}, {{1000.5, 700}}, "layout tree (window 1): available 1000.5x700"},
  };
  for (const Case& c : cases) {
    LogCapture lines;
    Renderer fresh;
    fresh.instantiate_root(one_root(element("desktopnativewindow", c.attributes)), 0, 1);
    for (const auto& [width, height] : c.resizes) fresh.set_window_size(1, width, height);
    fresh.take_commands();
    EXPECT_EQ(lines.messages().front(), c.line);
  }
}

TEST_F(TakeCommandsTest, DebugLayoutFollowsEachFrameWithItsDebugRecord) {
  mount(element("desktopnativewindow", {},
                {element("nativeview"), element("nativeview", {{"debug_layout_color", "#102030"}})}),
        1);
  EXPECT_EQ(frames(false), (Lines{
                               "applyLayout 1 (0, 0) 800x600",
                               "applyLayout 2 (0, 0) 0x600",
                               "applyLayout 3 (0, 0) 0x600",
                           }));
  EXPECT_EQ(frames(true), (Lines{
                              "applyLayout 1 (0, 0) 800x600",
                              "debugLayoutInfo 1 node=yes debug=1 #7294e5ff",
                              "applyLayout 2 (0, 0) 0x600",
                              "debugLayoutInfo 2 node=yes debug=2 #b5e572ff",
                              "applyLayout 3 (0, 0) 0x600",
                              "debugLayoutInfo 3 node=yes debug=3 #102030ff",
                          }));
  // Debug ids count the frames of one call across all windows.
  mount(element("desktopnativewindow"), 4);
  const Lines both = frames(true);
  ASSERT_EQ(both.size(), 8u);
  EXPECT_EQ(both[7].substr(0, both[7].find(" #")), "debugLayoutInfo 4 node=yes debug=4");
}

TEST_F(TakeCommandsTest, FramesAreRelativeToTheLayoutParent) {
  flexbox::Style view = sized(200, 100);
  view.margin.left = flexbox::Length::points(20);
  view.margin.top = flexbox::Length::points(40);
  mount(element("desktopnativewindow", {}, {element("nativeview", {}, {element("nativetext")})}),
        1);
  renderer.bind_path(std::vector<std::uint8_t>{0}, 2);
  style(2, view);
  renderer.bind_path(std::vector<std::uint8_t>{0, 0}, 3);
  style(3, sized(50, 10));
  EXPECT_EQ(frames(), (Lines{
                          "applyLayout 1 (0, 0) 800x600",
                          "applyLayout 2 (20, 40) 200x100",
                          "applyLayout 3 (0, 0) 50x10",
                      }));
}

TEST_F(TakeCommandsTest, ElementsOutsideEveryWindowGetNoFrameUntilAttached) {
  mount(element("desktopnativewindow"), 1);                        // 1
  renderer.instantiate_root(one_root(element("nativeview")), 0, 2);  // 2, waits on the stack
  style(2, sized(10, 10));
  EXPECT_EQ(frames(), (Lines{"applyLayout 1 (0, 0) 800x600"}));
  renderer.append_stacked(1, 1);
  EXPECT_EQ(frames(), (Lines{"applyLayout 1 (0, 0) 800x600", "applyLayout 2 (0, 0) 10x10"}));
}

TEST_F(TakeCommandsTest, PlaceholdersTakeNoSpaceHoweverTheyGetTheirNode) {
  struct Case {
    const char* name;
    bool in_attach_pass;
  };
  const Case cases[] = {{"attached under a laid-out view", false}, {"in the attach pass", true}};
  for (const Case& c : cases) {
    LogCapture lines;
    Renderer r;
    r.instantiate_root(one_root(element("desktopnativewindow")), 0, 1);  // 1
    r.append_stacked(0, 1);
    if (c.in_attach_pass) {
      // The view has no node while its child is attached; both get theirs at the take-out.
      r.instantiate_root(one_root(element("nativeview", {}, {element("mystery")})), 0, 2);
      r.bind_path(std::vector<std::uint8_t>{0}, 3);
    } else {
      r.instantiate_root(one_root(element("nativeview")), 0, 2);
      r.append_stacked(1, 1);
      r.instantiate_root(one_root(element("mystery")), 0, 3);
    }
    r.apply_attribute("layoutStyle", typed(sized(50, 50)), 3);
    r.append_stacked(c.in_attach_pass ? 1 : 2, 1);
    EXPECT_EQ(frames_of(r.take_commands()), (Lines{
                                                 "applyLayout 1 (0, 0) 800x600",
                                                 "applyLayout 2 (0, 0) 0x600",
                                                 "applyLayout 3 (0, 0) 0x0",
                                             }))
        << c.name;
  }
}

// A row of four children, each 100 wide but the slot: a (3), b (4), slot (5), c (6); then one
// operation puts a 50-wide view d (7) in. The layout order must be the element order.
TEST_F(TakeCommandsTest, NewNodesTakeTheirPlaceAmongTheLayoutChildren) {
  struct Case {
    const char* name;
    std::function<void(Renderer&)> operation;
    // Whether the row is laid out before the operation. A slot is filled in the sequence that
    // loaded its template, before any take-out.
    bool laid_out_first;
    std::vector<ElementId> order;
    Lines frames;
  };
  const Case cases[] = {
      {"replacing a middle child", [](Renderer& r) { r.replace_with_stacked(4, 1); },
       true,
       {3, 7, 6},
       {"applyLayout 3 (0, 0) 100x10", "applyLayout 7 (100, 0) 50x10",
        "applyLayout 6 (150, 0) 100x10"}},
      {"filling a middle slot",
       [](Renderer& r) { r.fill_slot(std::vector<std::uint8_t>{0, 2}, 1); },
       false,
       {3, 4, 7, 6},
       {"applyLayout 3 (0, 0) 100x10", "applyLayout 4 (100, 0) 100x10",
        "applyLayout 7 (200, 0) 50x10", "applyLayout 6 (250, 0) 100x10"}},
      {"inserting after a child", [](Renderer& r) { r.insert_stacked_after(3, 1); },
       true,
       {3, 7, 4, 6},
       {"applyLayout 3 (0, 0) 100x10", "applyLayout 7 (100, 0) 50x10",
        "applyLayout 4 (150, 0) 100x10", "applyLayout 6 (250, 0) 100x10"}},
      {"inserting before a child", [](Renderer& r) { r.insert_stacked_before(3, 1); },
       true,
       {7, 3, 4, 6},
       {"applyLayout 7 (0, 0) 50x10", "applyLayout 3 (50, 0) 100x10",
        "applyLayout 4 (150, 0) 100x10", "applyLayout 6 (250, 0) 100x10"}},
  };
  for (const Case& c : cases) {
    LogCapture lines;
    Renderer r;
    r.instantiate_root(
        one_root(element("desktopnativewindow", {},
                         {element("nativeview", {},
                                  {element("nativetext"), element("nativetext"), slot(),
                                   element("nativetext")})})),
        0, 1);
    r.append_stacked(0, 1);
    r.bind_path(std::vector<std::uint8_t>{0, 0}, 3);
    r.bind_path(std::vector<std::uint8_t>{0, 1}, 4);
    r.bind_path(std::vector<std::uint8_t>{0, 3}, 6);
    for (reactive::NodeId id : {3, 4, 6}) r.apply_attribute("layoutStyle", typed(sized(100, 10)), id);
    if (c.laid_out_first) r.take_commands();
    r.instantiate_root(one_root(element("nativeview")), 0, 7);
    r.apply_attribute("layoutStyle", typed(sized(50, 10)), 7);
    c.operation(r);
    Lines laid = frames_of(r.take_commands());
    EXPECT_EQ(r.layout().children(2), c.order) << c.name;
    laid.erase(laid.begin(), laid.begin() + 2);  // the window and the view
    EXPECT_EQ(laid, c.frames) << c.name;
  }
}

TEST_F(TakeCommandsTest, AMovedElementIsLaidOutOnlyUnderItsNewParent) {
  mount(element("desktopnativewindow", {},
                {element("nativeview", {}, {element("nativebutton")}), element("nativeview")}),
        1);  // window 1, views 2 and 4, button 3
  renderer.bind_path(std::vector<std::uint8_t>{1}, 4);
  renderer.bind_path(std::vector<std::uint8_t>{0, 0}, 3);
  renderer.take_commands();
  renderer.stack_node(3);
  renderer.append_stacked(4, 1);
  EXPECT_TRUE(renderer.layout().children(2).empty());
  EXPECT_EQ(renderer.layout().children(4), (std::vector<ElementId>{3}));
  const Lines laid = frames();
  EXPECT_EQ(std::count_if(laid.begin(), laid.end(),
                          [](const std::string& l) { return l.starts_with("applyLayout 3 "); }),
            1);
}

TEST_F(TakeCommandsTest, ARemovedWindowIsNoLongerLaidOut) {
  mount(element("desktopnativeroot", {},
                {element("desktopnativewindow", {}, {element("nativeview")})}),
        1);  // root 1, window 2, view 3
  renderer.bind_path(std::vector<std::uint8_t>{0, 0}, 3);
  EXPECT_EQ(frames().size(), 2u);
  renderer.discard_node(1);
  EXPECT_EQ(command_texts(renderer.take_commands()), (Lines{"remove 1"}));
  EXPECT_EQ(log.messages().back(), "take_commands: 1 commands");
  EXPECT_EQ(renderer.runtime_node_for(3), std::nullopt);
  EXPECT_FALSE(renderer.layout().contains(2));
  EXPECT_FALSE(renderer.layout().contains(3));
}

TEST_F(TakeCommandsTest, OnlyWindowsAreLaidOutAsWindows) {
  mount(element("desktopnativewindow", {}, {element("nativeview")}), 1);  // window 1, view 2
  renderer.set_window_size(2, 300, 300);  // a view
  renderer.set_window_size(77, 300, 300);  // no element
  EXPECT_EQ(frames().size(), 2u);
  EXPECT_EQ(log.messages().front(), "layout tree (window 1): available 800x600");
  EXPECT_EQ(log.messages().size(), 4u);  // one window line, two frames, the count
}

TEST_F(TakeCommandsTest, CompletedTemplateRootsAreDroppedOnceNoNodeWaits) {
  renderer.instantiate_root(one_root(element("nativeview", {}, {slot()})), 0, 1);
  renderer.take_commands();  // the root still waits on the node stack
  EXPECT_EQ(renderer.template_stack_depth(), 1u);
  renderer.append_stacked(0, 1);
  renderer.take_commands();
  EXPECT_EQ(renderer.template_stack_depth(), 0u);
}

}  // namespace
}  // namespace core
