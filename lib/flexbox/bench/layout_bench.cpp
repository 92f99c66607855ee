// Layout speed per node for trees of about 10,000 nodes: cold (every node laid out for the
// first time), relayout of an unchanged tree, and relayout after one leaf's style changed.
// The counter "per_node" is the time per node of the tree.
#include <benchmark/benchmark.h>

#include <vector>

#include "lib/flexbox/tree.h"

namespace flexbox {
namespace {

constexpr int kNodes = 10000;

Style container_style(int depth) {
  Style s;
  // Even depths lay out as columns and odd depths as rows, so direction alternates down the tree;
  // depths 0, 3, 6 and so on center their main axis.
  s.flex_direction = depth % 2 == 0 ? FlexDirection::Column : FlexDirection::Row;
  s.padding = Edges<float>::all(4);
  s.row_gap = 8;
  s.column_gap = 8;
  s.justify_content = depth % 3 == 0 ? JustifyContent::Center : JustifyContent::FlexStart;
  s.flex_grow = 1;
  return s;
}

Style leaf_style(int i) {
  Style s;
  // Heights cycle from 20 to 36 points. Every third leaf takes half its parent's width; the others
  // get a 10-point minimum width and grow factor 1 when i is odd, 0 when even. For example, i = 4
  // gives height 24 and no growth.
  s.height = Length::points(static_cast<float>(20 + i % 17));
  if (i % 3 == 0) {
    s.width = Length::percent(50);
  } else {
    s.flex_grow = static_cast<float>(i % 2);
    s.min_width = Length::points(10);
  }
  return s;
}

struct Built {
  Tree tree;
  NodeId root;
  std::vector<NodeId> leaves;
};

// A tree of `kNodes` nodes: ten children per container, four levels of containers.
Built nested() {
  Built b{Tree(kNodes), {}, {}};
  b.root = b.tree.create_node(container_style(0));
  std::vector<NodeId> level{b.root};
  int count = 1;
  for (int depth = 1; count < kNodes; ++depth) {
    std::vector<NodeId> next;
    for (NodeId parent : level) {
      for (int k = 0; k < 10 && count < kNodes; ++k, ++count) {
        // Counts below 1000 are containers. Count 1000 is reached partway through depth 3, and
        // every later node is a leaf. Depth 4 fills up to 9999, so its last parent gets only nine
        // children.
        const bool leaf = count >= kNodes / 10;
        const NodeId n = b.tree.create_node(leaf ? leaf_style(count) : container_style(depth));
        b.tree.append_child(parent, n);
        (leaf ? b.leaves : next).push_back(n);
      }
    }
    level = std::move(next);
  }
  return b;
}

// One container with `kNodes - 1` leaf children.
Built flat() {
  Built b{Tree(kNodes), {}, {}};
  b.root = b.tree.create_node(container_style(0));
  for (int i = 1; i < kNodes; ++i) {
    const NodeId n = b.tree.create_node(leaf_style(i));
    b.tree.append_child(b.root, n);
    b.leaves.push_back(n);
  }
  return b;
}

void set_per_node(benchmark::State& state) {
  // The rate of kNodes per iteration is inverted, so the counter reads as seconds per node.
  state.counters["per_node"] = benchmark::Counter(
      kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <Built (*Make)()>
void BM_Cold(benchmark::State& state) {
  for (auto _ : state) {
    // Building is kept out of the timed region, so only compute and the layout read are measured.
    state.PauseTiming();
    Built b = Make();
    state.ResumeTiming();
    b.tree.compute(b.root, 1280, 800);
    // Reading one leaf's layout keeps compute's result in use.
    benchmark::DoNotOptimize(b.tree.layout(b.leaves.back()));
    state.PauseTiming();
    b = Built{};  // destroyed outside the timed region
    state.ResumeTiming();
  }
  set_per_node(state);
}

template <Built (*Make)()>
void BM_Unchanged(benchmark::State& state) {
  Built b = Make();
  // One compute before the loop makes every timed pass a relayout of an already laid-out tree.
  b.tree.compute(b.root, 1280, 800);
  for (auto _ : state) {
    b.tree.compute(b.root, 1280, 800);
    benchmark::DoNotOptimize(b.tree.layout(b.leaves.back()));
  }
  set_per_node(state);
}

template <Built (*Make)()>
void BM_OneLeafChanged(benchmark::State& state) {
  Built b = Make();
  b.tree.compute(b.root, 1280, 800);
  // In flat, this is leaf 4999 of 9999.
  const NodeId leaf = b.leaves[b.leaves.size() / 2];
  Style a = b.tree.style(leaf);
  Style c = a;
  // leaf_style always gives leaves a height in points, so its value can be offset by 3.
  c.height = Length::points(a.height.value + 3);
  bool flip = false;
  for (auto _ : state) {
    // Alternating makes each iteration's style differ from the one before it.
    flip = !flip;
    b.tree.set_style(leaf, flip ? c : a);
    b.tree.compute(b.root, 1280, 800);
    benchmark::DoNotOptimize(b.tree.layout(b.leaves.back()));
  }
  set_per_node(state);
}

BENCHMARK(BM_Cold<nested>)->Name("Cold/nested")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cold<flat>)->Name("Cold/flat")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unchanged<nested>)->Name("Unchanged/nested")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unchanged<flat>)->Name("Unchanged/flat")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneLeafChanged<nested>)->Name("OneLeafChanged/nested")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneLeafChanged<flat>)->Name("OneLeafChanged/flat")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace flexbox
