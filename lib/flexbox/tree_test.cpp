// The node tree: identifiers, linking and unlinking, unknown ids, and hostile inputs.
#include "lib/flexbox/tree.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace flexbox {

// gtest finds this by argument-dependent lookup and uses it to print Layouts in failure messages.
void PrintTo(const Layout& l, std::ostream* os) {
  *os << "(" << l.x << ", " << l.y << ") " << l.width << "x" << l.height;
}

namespace {

// Copies the span into a vector so EXPECT_EQ can compare child lists and print them.
std::vector<NodeId> kids(const Tree& t, NodeId n) {
  auto s = t.children(n);
  return {s.begin(), s.end()};
}

Style sized(float w, float h) {
  Style s;
  s.width = Length::points(w);
  s.height = Length::points(h);
  return s;
}

TEST(Tree, IdentifiersAreStableAndNeverReused) {
  Tree t;
  const NodeId a = t.create_node();
  const NodeId b = t.create_node();
  EXPECT_NE(a.value, 0u);
  EXPECT_NE(a, b);
  ASSERT_TRUE(t.remove(a));
  EXPECT_FALSE(t.contains(a));
  // After a is removed, c may take its slot but gets a new generation, so a stays unknown and
  // cannot be linked; the two live nodes are b and c.
  const NodeId c = t.create_node();  // may take a's slot, never its id
  EXPECT_NE(c, a);
  EXPECT_TRUE(t.contains(c));
  EXPECT_FALSE(t.append_child(c, a));
  EXPECT_EQ(t.node_count(), 2u);
}

TEST(Tree, InsertsAtIndexClampedAndMovesAnAttachedChild) {
  Tree t;
  const NodeId p = t.create_node(), q = t.create_node();
  const NodeId a = t.create_node(), b = t.create_node(), c = t.create_node();
  ASSERT_TRUE(t.append_child(p, a));
  // b goes to the front, and index 99 clamps to the end, giving {b, a, c}.
  ASSERT_TRUE(t.insert_child(p, 0, b));
  ASSERT_TRUE(t.insert_child(p, 99, c));
  EXPECT_EQ(kids(t, p), (std::vector<NodeId>{b, a, c}));
  // Appending a under q takes it out of p first.
  ASSERT_TRUE(t.append_child(q, a));
  EXPECT_EQ(kids(t, p), (std::vector<NodeId>{b, c}));
  EXPECT_EQ(t.parent(a), q);
  // Re-inserting under the same parent moves it rather than duplicating it.
  ASSERT_TRUE(t.insert_child(p, 0, c));
  EXPECT_EQ(kids(t, p), (std::vector<NodeId>{c, b}));
}

TEST(Tree, RefusesCyclesAndUnknownIds) {
  Tree t;
  const NodeId a = t.create_node(), b = t.create_node(), c = t.create_node();
  ASSERT_TRUE(t.append_child(a, b));
  ASSERT_TRUE(t.append_child(b, c));
  // a is c's grandparent, so linking a under c would close a cycle; linking a under a is the
  // smallest such case.
  EXPECT_FALSE(t.append_child(c, a));
  EXPECT_FALSE(t.append_child(a, a));
  // 12345 was never handed out by this tree, and NodeId{} is 0, which no real node has.
  EXPECT_FALSE(t.append_child(a, NodeId{12345}));
  EXPECT_FALSE(t.set_style(NodeId{}, Style{}));
  EXPECT_FALSE(t.remove(NodeId{}));
  EXPECT_EQ(t.parent(a), std::nullopt);
  EXPECT_TRUE(t.children(NodeId{7}).empty());
  EXPECT_EQ(t.style(NodeId{7}), Style{});
  t.compute(NodeId{7}, 100, 100);
  EXPECT_EQ(t.layout(NodeId{7}), Layout{});
}

TEST(Tree, RemoveDetachesAndLeavesChildrenAsRoots) {
  Tree t;
  const NodeId root = t.create_node(), mid = t.create_node(), leaf = t.create_node(sized(10, 10));
  ASSERT_TRUE(t.append_child(root, mid));
  ASSERT_TRUE(t.append_child(mid, leaf));
  ASSERT_TRUE(t.remove(mid));
  EXPECT_TRUE(kids(t, root).empty());
  EXPECT_EQ(t.parent(leaf), std::nullopt);
  // The orphaned leaf can be laid out as a root by itself, at (0, 0) with its fixed 10x10.
  t.compute(leaf, 50, 50);
  EXPECT_EQ(t.layout(leaf), (Layout{0, 0, 10, 10}));
}

TEST(Tree, StyleChangesAndChildChangesAreLaidOutAgain) {
  Tree t;
  Style column;
  column.flex_direction = FlexDirection::Column;
  const NodeId root = t.create_node(column);
  const NodeId a = t.create_node(sized(10, 20)), b = t.create_node(sized(10, 30));
  ASSERT_TRUE(t.append_child(root, a));
  ASSERT_TRUE(t.append_child(root, b));
  t.compute(root, 100, 100);
  // In a column b sits directly below a, so its y is a's height, 20.
  EXPECT_EQ(t.layout(b), (Layout{0, 20, 10, 30}));

  ASSERT_TRUE(t.set_style(a, sized(10, 5)));
  t.compute(root, 100, 100);
  // a shrinks to 5, so b moves up to y 5.
  EXPECT_EQ(t.layout(b), (Layout{0, 5, 10, 30}));

  const NodeId c = t.create_node(sized(10, 1));
  ASSERT_TRUE(t.insert_child(root, 0, c));
  t.compute(root, 100, 100);
  // c, 1 high, now comes first: 1 + 5 = 6.
  EXPECT_EQ(t.layout(b), (Layout{0, 6, 10, 30}));

  ASSERT_TRUE(t.remove(c));
  Style hidden = sized(10, 5);
  hidden.display = Display::None;
  ASSERT_TRUE(t.set_style(a, hidden));
  t.compute(root, 100, 100);
  // With c gone and a hidden, a takes no room, so b is at y 0 and a's own frame is zero.
  EXPECT_EQ(t.layout(b), (Layout{0, 0, 10, 30}));
  EXPECT_EQ(t.layout(a), Layout{});

  ASSERT_TRUE(t.set_style(a, sized(10, 5)));
  t.compute(root, 100, 100);
  // Showing a again gives it a frame again, at the top of the column.
  EXPECT_EQ(t.layout(a), (Layout{0, 0, 10, 5}));
}

TEST(Tree, HiddenRootAndSubtreeGetZeroFrames) {
  Tree t;
  Style hidden;
  hidden.display = Display::None;
  const NodeId root = t.create_node(), box = t.create_node(hidden);
  const NodeId inner = t.create_node(sized(10, 10));
  ASSERT_TRUE(t.append_child(root, box));
  ASSERT_TRUE(t.append_child(box, inner));
  t.compute(root, 100, 100);
  EXPECT_EQ(t.layout(box), Layout{});
  EXPECT_EQ(t.layout(inner), Layout{});
  ASSERT_TRUE(t.set_style(root, hidden));
  t.compute(root, 100, 100);
  // A hidden root gets a zero frame too, not the available 100x100.
  EXPECT_EQ(t.layout(root), Layout{});
}

TEST(Tree, IndefiniteAvailableSizeGivesAnAutoRootItsContentSize) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float width, height;
    Layout root;
  };
  // The root has padding 5 on each side around a 20x10 child, so its content size is 30x20. NAN on
  // both axes is indefinite: 30x20. Infinite width is indefinite while height 50 is definite:
  // 30x50. A width of -10 leaves the root at its 10 points of horizontal padding, and -inf height
  // is indefinite: 20.
  const Case cases[] = {
      {NAN, NAN, {0, 0, 30, 20}},
      {kInf, 50, {0, 0, 30, 50}},
      {-10, -kInf, {0, 0, 10, 20}},  // never narrower than its padding
  };
  for (const Case& c : cases) {
    Tree t;
    Style padded;
    padded.padding = Edges<float>::all(5);
    const NodeId root = t.create_node(padded);
    ASSERT_TRUE(t.append_child(root, t.create_node(sized(20, 10))));
    t.compute(root, c.width, c.height);
    EXPECT_EQ(t.layout(root), c.root) << c.width << " x " << c.height;
  }
}

// Puts each value into every numeric field of the root and both children, with a default
// grandchild, and also uses it as the available size. Every frame, rounded or not, must then be
// finite with a non-negative size.
TEST(Tree, HostileStyleValuesGiveFiniteFrames) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float values[] = {NAN, kInf, -kInf, -1e30f, 1e30f, -5};
  for (float v : values) {
    Style s;
    s.width = Length::points(v);
    s.height = Length::percent(v);
    s.min_width = Length::points(v);
    s.max_height = Length::percent(v);
    s.flex_basis = Length::points(v);
    s.flex_grow = v;
    s.flex_shrink = v;
    s.margin = Edges<Length>::all(Length::points(v));
    s.padding = Edges<float>::all(v);
    s.row_gap = v;
    s.column_gap = v;
    Tree t;
    const NodeId root = t.create_node(s);
    const NodeId a = t.create_node(s), b = t.create_node(s), c = t.create_node();
    ASSERT_TRUE(t.append_child(root, a));
    ASSERT_TRUE(t.append_child(root, b));
    ASSERT_TRUE(t.append_child(a, c));
    t.compute(root, v, v);
    for (NodeId n : {root, a, b, c}) {
      for (const Layout& l : {t.layout(n), t.unrounded_layout(n)}) {
        EXPECT_TRUE(std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.width) &&
                    std::isfinite(l.height))
            << "value " << v;
        EXPECT_GE(l.width, 0) << "value " << v;
        EXPECT_GE(l.height, 0) << "value " << v;
      }
    }
  }
}

}  // namespace
}  // namespace flexbox
