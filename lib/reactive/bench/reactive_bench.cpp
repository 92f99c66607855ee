// Benchmarks of the component runtime alone (a writer that does nothing):
// - building a tree of about 10,000 elements, per element (description and mount);
// - one signal change that re-renders one component of 100 elements with one changed
//   attribute (poll for work plus one render pass);
// - heap bytes held per mounted element.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "lib/async/waker.h"
#include "lib/reactive/hooks.h"
#include "lib/reactive/runtime.h"
#include "lib/reactive/testing/null_writer.h"

// Live heap bytes, for the memory figure.
// Counted only while the memory benchmark runs, so the others pay one branch.
namespace {
std::atomic<std::int64_t> g_live_bytes{0};
std::atomic<bool> g_counting{false};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  if (g_counting.load(std::memory_order_relaxed)) {
    g_live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  if (g_counting.load(std::memory_order_relaxed)) {
    g_live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace reactive {
namespace {

constexpr int kRows = 100;
constexpr int kCells = 99;
// A root view, 100 rows, 99 cells per row.
constexpr int kElements = 1 + kRows + kRows * kCells;

Node Big() {
  std::vector<Node> rows;
  rows.reserve(kRows);
  for (int r = 0; r < kRows; ++r) {
    std::vector<Node> cells;
    cells.reserve(kCells);
    for (int c = 0; c < kCells; ++c) cells.push_back(el("nativetext", {attr("value", c)}));
    rows.push_back(el("nativeview", {attr("row", r)}, {fragment(std::move(cells))}));
  }
  return el("nativeview", {}, {fragment(std::move(rows))});
}

void BM_BuildTree(benchmark::State& state) {
  testing::NullWriter writer;
  for (auto _ : state) {
    auto rt = std::make_unique<Runtime>(component(&Big));
    rt->build(writer);
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
  state.counters["per_element"] = benchmark::Counter(
      kElements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

void BM_BytesPerMountedElement(benchmark::State& state) {
  testing::NullWriter writer;
  double per_element = 0;
  for (auto _ : state) {
    g_counting = true;
    const std::int64_t before = g_live_bytes.load();
    auto rt = std::make_unique<Runtime>(component(&Big));
    rt->build(writer);
    per_element = static_cast<double>(g_live_bytes.load() - before) / kElements;
    state.PauseTiming();
    rt.reset();
    g_counting = false;
    state.ResumeTiming();
  }
  state.counters["bytes_per_element"] = per_element;
}
BENCHMARK(BM_BytesPerMountedElement)->Unit(benchmark::kMillisecond)->Iterations(3);

Signal<std::int64_t> g_value;
Node describe_hundred(std::int64_t v);

// 100 elements: a view with 99 children; one attribute follows the signal.
Node Hundred() {
  g_value = use_signal([] { return std::int64_t{0}; });
  return describe_hundred(g_value.read());
}

// The same 100 elements described and destroyed without a runtime: the share of the
// re-render that is the component's own description.
Node describe_hundred(std::int64_t v) {
  std::vector<Node> cells;
  cells.reserve(99);
  for (int c = 0; c < 99; ++c) {
    cells.push_back(el("nativetext", {attr("value", c == 50 ? v : std::int64_t{c}),
                                      attr("label", "cell")}));
  }
  return el("nativeview", {attr("kind", "list")}, {fragment(std::move(cells))});
}

void BM_DescribeHundredAlone(benchmark::State& state) {
  std::int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(describe_hundred(++i));
}
BENCHMARK(BM_DescribeHundredAlone)->Unit(benchmark::kMicrosecond);

void BM_OneSignalChange(benchmark::State& state) {
  testing::NullWriter writer;
  Runtime rt(component(&Hundred));
  rt.build(writer);
  std::int64_t i = 0;
  for (auto _ : state) {
    g_value.set(++i);
    rt.poll_for_work(async::Waker());
    rt.render_immediate(writer);
  }
  g_value = {};
}
BENCHMARK(BM_OneSignalChange)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace reactive
