#include "core/renderer/layout_tree.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/renderer/testing/templates.h"

namespace core {
namespace {

using testing::sized;

// A window (1) holding a view (2) padded by 20 x 40, which holds a 100 x 50 child (3).
class NestedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree.create_root(1));
    flexbox::Style view = sized(300, 200);
    view.padding = {20, 40, 20, 40};
    ASSERT_TRUE(tree.create_child(2, view, 1, std::nullopt));
    ASSERT_TRUE(tree.create_child(3, sized(100, 50), 2, std::nullopt));
  }
  LayoutTree tree;
};

TEST_F(NestedWindow, FramesComeParentsFirstRelativeToTheLayoutParent) {
  const std::vector<LayoutRect> expected{
      {1, 0, 0, 800, 600},
      {2, 0, 0, 300, 200},
      {3, 20, 40, 100, 50},
  };
  EXPECT_EQ(tree.compute(1, 800, 600), expected);
}

TEST_F(NestedWindow, RemovingANodeTakesItsSubtreeOutOfTheWindow) {
  ASSERT_TRUE(tree.remove(2));
  EXPECT_FALSE(tree.contains(2));
  EXPECT_TRUE(tree.contains(3));  // detached, no longer reachable from the window
  EXPECT_EQ(tree.compute(1, 800, 600), (std::vector<LayoutRect>{{1, 0, 0, 800, 600}}));
  EXPECT_EQ(tree.node_id(2), 0u);
}

TEST_F(NestedWindow, APlaceholderTakesNoSpace) {
  ASSERT_TRUE(tree.set_placeholder_style(2));
  const auto rects = tree.compute(1, 800, 600);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[1], (LayoutRect{2, 0, 0, 0, 0}));
}

TEST(LayoutTree, MissingNodesMakeOperationsDoNothing) {
  LayoutTree tree;
  EXPECT_TRUE(tree.compute(7, 800, 600).empty());
  EXPECT_FALSE(tree.create_child(2, {}, 7, std::nullopt));  // the parent has no node
  EXPECT_FALSE(tree.contains(2));
  EXPECT_FALSE(tree.set_style(2, {}));
  EXPECT_FALSE(tree.move_child(2, 7, std::nullopt));
  EXPECT_FALSE(tree.remove(2));
  EXPECT_EQ(tree.node_id(2), 0u);
  ASSERT_TRUE(tree.create_root(1));
  EXPECT_FALSE(tree.create_root(1));
  EXPECT_NE(tree.node_id(1), 0u);
}

TEST(LayoutTree, ChildrenArePlacedAfterTheNamedSibling) {
  struct Case {
    const char* name;
    std::optional<ElementId> after;
    std::vector<ElementId> children;
  };
  const Case cases[] = {
      {"first", std::nullopt, {9, 2, 3, 4}},
      {"after the middle one", 3, {2, 3, 9, 4}},
      {"after the last one", 4, {2, 3, 4, 9}},
      {"after a node of another parent", 1, {2, 3, 4, 9}},
      {"after an element without a node", 77, {2, 3, 4, 9}},
  };
  for (const Case& c : cases) {
    LayoutTree tree;
    tree.create_root(1);
    std::optional<ElementId> previous;
    for (ElementId id : {2, 3, 4}) {
      tree.create_child(id, {}, 1, previous);
      previous = id;
    }
    ASSERT_TRUE(tree.create_child(9, {}, 1, c.after)) << c.name;
    EXPECT_EQ(tree.children(1), c.children) << c.name;
  }
}

TEST(LayoutTree, MovingWithinTheSameParentLandsDirectlyAfterTheSibling) {
  struct Case {
    ElementId moved;
    std::optional<ElementId> after;
    std::vector<ElementId> children;
  };
  const Case cases[] = {
      {2, 4, {3, 4, 2, 5}},  // forward: its old place no longer counts
      {5, 2, {2, 5, 3, 4}},  // backward
      {4, std::nullopt, {4, 2, 3, 5}},
      {3, 2, {2, 3, 4, 5}},  // already there
  };
  for (const Case& c : cases) {
    LayoutTree tree;
    tree.create_root(1);
    std::optional<ElementId> previous;
    for (ElementId id : {2, 3, 4, 5}) {
      tree.create_child(id, {}, 1, previous);
      previous = id;
    }
    ASSERT_TRUE(tree.move_child(c.moved, 1, c.after));
    EXPECT_EQ(tree.children(1), c.children) << "moving " << c.moved;
  }
}

TEST(LayoutTree, MovingAcrossParentsDetachesFromTheOldOne) {
  LayoutTree tree;
  tree.create_root(1);
  tree.create_child(2, {}, 1, std::nullopt);
  tree.create_child(3, {}, 1, 2);
  tree.create_child(4, {}, 2, std::nullopt);
  ASSERT_TRUE(tree.move_child(4, 3, std::nullopt));
  EXPECT_TRUE(tree.children(2).empty());
  EXPECT_EQ(tree.children(3), (std::vector<ElementId>{4}));
  EXPECT_FALSE(tree.move_child(3, 4, std::nullopt));  // would become its own ancestor
}

}  // namespace
}  // namespace core
