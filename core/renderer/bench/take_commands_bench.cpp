// take_commands for one window of 1,000 laid-out elements: the window, 27 rows and 36 items in
// each row. Items are reported per element (items_per_second counts laid-out elements).
// Log lines are formatted as usual and dropped by the sink, so that the figure is the
// renderer's work and not the terminal's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/boundary/log.h"
#include "core/renderer/renderer.h"
#include "core/renderer/testing/templates.h"

namespace core {
namespace {

constexpr int kRows = 27;
constexpr int kItemsPerRow = 36;
constexpr int kElements = 1 + kRows + kRows * kItemsPerRow;
static_assert(kElements == 1000);

flexbox::Style item_style(float width) {
  flexbox::Style style;
  style.width = flexbox::Length::points(width);
  style.height = flexbox::Length::points(10);
  style.flex_grow = 1;
  return style;
}

// Builds the window; runtime node ids: window 1, row r at 2 + r, item (r, k) at 1000 + r*100 + k.
void build_window(Renderer& renderer) {
  std::vector<reactive::TemplateNode> rows;
  for (int r = 0; r < kRows; ++r) {
    std::vector<reactive::TemplateNode> items(kItemsPerRow, testing::element("nativetext"));
    rows.push_back(testing::element("nativeview", {}, std::move(items)));
  }
  renderer.instantiate_root(
      testing::one_root(testing::element("desktopnativewindow", {}, std::move(rows))), 0, 1);
  flexbox::Style row;
  row.height = flexbox::Length::points(20);
  for (std::uint8_t r = 0; r < kRows; ++r) {
    const std::uint8_t row_path[] = {r};
    renderer.bind_path(row_path, 2 + r);
    renderer.apply_attribute("layoutStyle", testing::typed(row), 2 + r);
    for (std::uint8_t k = 0; k < kItemsPerRow; ++k) {
      const std::uint8_t item_path[] = {r, k};
      const reactive::NodeId id = 1000 + r * 100 + k;
      renderer.bind_path(item_path, id);
      renderer.apply_attribute("layoutStyle", testing::typed(item_style(10)), id);
    }
  }
  renderer.append_stacked(0, 1);
  renderer.take_commands();
}

class QuietLog {
 public:
  QuietLog() : previous_(set_log_sink([](std::string_view) {})) {}
  ~QuietLog() { set_log_sink(std::move(previous_)); }

 private:
  LogSink previous_;
};

void BM_TakeCommandsAfterOneStyleChange(benchmark::State& state) {
  QuietLog quiet;
  Renderer renderer;
  build_window(renderer);
  const bool debug_layout = state.range(0) != 0;
  const reactive::AttributeValue styles[] = {testing::typed(item_style(11)),
                                             testing::typed(item_style(10))};
  std::size_t turn = 0;
  for (auto _ : state) {
    renderer.apply_attribute("layoutStyle", styles[turn++ % 2], 1000 + 13 * 100 + 17);
    auto batch = renderer.take_commands(debug_layout);
    benchmark::DoNotOptimize(batch);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kElements);
}
BENCHMARK(BM_TakeCommandsAfterOneStyleChange)->ArgName("debug")->Arg(0)->Arg(1);

void BM_TakeCommandsUnchanged(benchmark::State& state) {
  QuietLog quiet;
  Renderer renderer;
  build_window(renderer);
  for (auto _ : state) {
    auto batch = renderer.take_commands();
    benchmark::DoNotOptimize(batch);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kElements);
}
BENCHMARK(BM_TakeCommandsUnchanged);

}  // namespace
}  // namespace core
