// Relayout reuses cached results; these tests check that it never reuses a stale one: after
// every change, the changed tree must lay out exactly as a tree built afresh would.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lib/flexbox/tree.h"

namespace flexbox {
namespace {

// Draws random styles from a seeded std::mt19937, so each seed replays the same trees and edits on
// every run.
class RandomStyles {
 public:
  explicit RandomStyles(unsigned seed) : rng_(seed) {}

  // Each field is drawn on its own; min width, max height, flex basis, auto or fixed margins and
  // display none are set only some of the time, and display none one time in ten.
  Style next() {
    Style s;
    s.flex_direction = pick(2) ? FlexDirection::Row : FlexDirection::Column;
    s.width = length();
    s.height = length();
    if (pick(5) == 0) s.min_width = length();
    if (pick(5) == 0) s.max_height = length();
    if (pick(4) == 0) s.flex_basis = length();
    s.flex_grow = static_cast<float>(pick(3));
    s.flex_shrink = pick(4) == 0 ? 0.0f : 1.0f;
    // Steps of 2.5, 3.3 and 1.5 points give fractional edges, so rounding is exercised as well as
    // layout.
    s.padding.left = static_cast<float>(pick(3)) * 2.5f;
    s.padding.top = static_cast<float>(pick(3)) * 3.3f;
    s.row_gap = static_cast<float>(pick(2)) * 4;
    s.column_gap = static_cast<float>(pick(2)) * 1.5f;
    if (pick(6) == 0) s.margin.left = Length::automatic();
    if (pick(6) == 0) s.margin.top = Length::points(2.25f);
    // The casts rely on the enum order: pick(6), pick(4) and pick(5) span every JustifyContent,
    // AlignItems and AlignSelf value.
    s.justify_content = static_cast<JustifyContent>(pick(6));
    s.align_items = static_cast<AlignItems>(pick(4));
    s.align_self = static_cast<AlignSelf>(pick(5));
    if (pick(10) == 0) s.display = Display::None;
    return s;
  }

  // Uniform in [0, n - 1]; callers pass a node count, which stays at least 1 because the root is
  // never removed.
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

 private:
  // Cases 2 and 3 both give auto, so half the lengths are auto; points run 0 to 59.6 in steps of
  // 0.3, percentages 25 to 100.
  Length length() {
    switch (pick(4)) {
      case 0: return Length::points(static_cast<float>(pick(60)) + 0.3f * static_cast<float>(pick(3)));
      case 1: return Length::percent(static_cast<float>(25 * (1 + pick(4))));
      default: return Length::automatic();
    }
  }

  std::mt19937 rng_;
};

// Copies the subtree of `node` into `fresh`, returning the copy's root.
NodeId copy(const Tree& from, NodeId node, Tree& fresh) {
  // Children are copied in order; the copy has no cached results, so its layout is the reference.
  const NodeId id = fresh.create_node(from.style(node));
  for (NodeId child : from.children(node)) fresh.append_child(id, copy(from, child, fresh));
  return id;
}

// Frames must match exactly, unrounded and rounded, with no tolerance.
void expect_same(const Tree& a, NodeId na, const Tree& b, NodeId nb, int step) {
  ASSERT_EQ(a.unrounded_layout(na), b.unrounded_layout(nb)) << "step " << step;
  ASSERT_EQ(a.layout(na), b.layout(nb)) << "step " << step;
  const auto ka = a.children(na);
  const auto kb = b.children(nb);
  ASSERT_EQ(ka.size(), kb.size());
  for (std::size_t i = 0; i < ka.size(); ++i) expect_same(a, ka[i], b, kb[i], step);
}

// Eight seeds, each building 40 random nodes and then applying 150 random edits, comparing against
// a fresh copy after each one.
TEST(Relayout, MatchesAFreshLayoutAfterEveryChange) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    RandomStyles random(seed);
    Tree t;
    Style root_style;
    root_style.flex_direction = FlexDirection::Column;
    const NodeId root = t.create_node(root_style);
    std::vector<NodeId> nodes{root};
    for (int i = 0; i < 40; ++i) {
      const NodeId n = t.create_node(random.next());
      // Each new node hangs under an existing one, so the nodes always form one tree under root.
      ASSERT_TRUE(t.append_child(nodes[random.pick(static_cast<unsigned>(nodes.size()))], n));
      nodes.push_back(n);
    }
    float width = 400, height = 300;
    for (int step = 0; step < 150; ++step) {
      const NodeId target = nodes[random.pick(static_cast<unsigned>(nodes.size()))];
      switch (random.pick(5)) {
        case 0:
          t.set_style(target, random.next());
          break;
        case 1: {
          const NodeId n = t.create_node(random.next());
          // The index 0 to 3 can be past the child count and the result is not checked; the
          // comparison holds either way because the fresh tree is copied from t.
          t.insert_child(target, random.pick(4), n);
          nodes.push_back(n);
          break;
        }
        case 2:  // move a node elsewhere; refused when it would make a cycle
          t.append_child(target, nodes[random.pick(static_cast<unsigned>(nodes.size()))]);
          break;
        case 3:
          // Only childless non-root nodes are removed, and std::erase keeps nodes free of dead
          // ids.
          if (target != root && t.children(target).empty()) {
            t.remove(target);
            std::erase(nodes, target);
          }
          break;
        default:
          // Widths 200 to 399.5 in half points, heights 150 to 224.75 in quarter points.
          width = 200 + static_cast<float>(random.pick(400)) * 0.5f;
          height = 150 + static_cast<float>(random.pick(300)) * 0.25f;
          break;
      }
      t.compute(root, width, height);
      Tree fresh;
      const NodeId fresh_root = copy(t, root, fresh);
      fresh.compute(fresh_root, width, height);
      expect_same(t, root, fresh, fresh_root, step);
      // An ASSERT inside expect_same only leaves that helper, so the test stops here.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Relayout, SubtreeMovedByAFractionIsRoundedAgain) {
  // The moved subtree is clean and laid out for the same size; only its position changes.
  Tree t;
  Style centred;
  centred.justify_content = JustifyContent::Center;
  centred.align_items = AlignItems::FlexStart;
  const NodeId root = t.create_node(centred);
  Style box;
  box.width = Length::points(20);
  box.height = Length::points(10);
  box.padding.left = 0.6f;
  const NodeId mover = t.create_node(box);
  Style leaf;
  leaf.width = Length::points(10);
  const NodeId inner = t.create_node(leaf);
  ASSERT_TRUE(t.append_child(root, mover));
  ASSERT_TRUE(t.append_child(mover, inner));
  t.compute(root, 100, 10);  // mover at 40, inner at 40.6
  EXPECT_EQ(t.layout(inner), (Layout{1, 0, 10, 10}));
  t.compute(root, 101, 10);  // mover at 40.5 -> 41, inner at 41.1 -> 41
  EXPECT_EQ(t.layout(mover), (Layout{41, 0, 20, 10}));
  // Width 101 centres mover at (101 - 20) / 2 = 40.5; round_layout sees its absolute origin change
  // and descends, though layout_node skipped the clean subtree.
  EXPECT_EQ(t.layout(inner), (Layout{0, 0, 10, 10}));
}

TEST(Relayout, ComputingAnInnerNodeAsARootDoesNotLeaveItMisplaced) {
  Tree t;
  Style padded;
  padded.padding = Edges<float>::all(10);
  const NodeId root = t.create_node(padded);
  const NodeId inner = t.create_node();
  ASSERT_TRUE(t.append_child(root, inner));
  ASSERT_TRUE(t.append_child(inner, t.create_node()));
  t.compute(root, 100, 100);
  t.compute(inner, 30, 30);
  EXPECT_EQ(t.layout(inner), (Layout{0, 0, 30, 30}));
  // compute_root marked root dirty, so inner is placed again: at the padding (10, 10), width 0
  // from its empty content, height stretched to 100 - 20 = 80.
  t.compute(root, 100, 100);
  EXPECT_EQ(t.layout(inner), (Layout{10, 10, 0, 80}));
}

TEST(Relayout, SameSizeButNoLongerDefiniteIsLaidOutAgain) {
  // The item keeps its 50-point height when it stops being stretched, but a percentage height
  // inside it no longer has a definite size to resolve against.
  Tree t;
  const NodeId root = t.create_node();
  Style item_style;
  item_style.width = Length::points(20);
  item_style.align_items = AlignItems::FlexStart;
  const NodeId item = t.create_node(item_style);
  Style tall;
  tall.width = Length::points(5);
  tall.height = Length::points(50);
  Style half;
  half.width = Length::points(5);
  half.height = Length::percent(50);
  const NodeId fixed = t.create_node(tall), percent = t.create_node(half);
  ASSERT_TRUE(t.append_child(root, item));
  ASSERT_TRUE(t.append_child(item, fixed));
  ASSERT_TRUE(t.append_child(item, percent));
  Style start;
  start.align_items = AlignItems::FlexStart;
  start.height = Length::points(50);
  ASSERT_TRUE(t.set_style(root, start));
  t.compute(root, 100, 100);
  EXPECT_EQ(t.layout(percent).height, 0);
  // Stretched, item gets the same 50-point height but with height_definite set, so its LayoutInput
  // differs and percent resolves to 50% of 50 = 25.
  start.align_items = AlignItems::Stretch;
  ASSERT_TRUE(t.set_style(root, start));
  t.compute(root, 100, 100);
  EXPECT_EQ(t.layout(item).height, 50);
  EXPECT_EQ(t.layout(percent).height, 25);
}

}  // namespace
}  // namespace flexbox
