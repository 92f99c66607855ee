// Rounding: every edge of every box is rounded in the root's coordinates, half away from zero,
// and frames are read back relative to the parent's rounded origin. Two siblings that touch
// before rounding still touch after it, and a box's rounded size can differ from its
// unrounded size by up to one point. A tolerance of 1/10000 point keeps float noise from
// pushing a value that is exactly half-way (such as 2.4999999) to the wrong side.
#include <cmath>

#include "lib/flexbox/phases.h"

namespace flexbox::detail {

namespace {

double round_edge(double v) {
  constexpr double kTolerance = 1e-4;
  return std::round(v >= 0 ? v + kTolerance : v - kTolerance);
}

}  // namespace

void round_layout(Store& store, std::uint32_t index, double parent_x, double parent_y,
                  double parent_left, double parent_top) {
  Node& n = store.at(index);
  const double x = parent_x + n.unrounded.x;
  const double y = parent_y + n.unrounded.y;
  const double left = round_edge(x);
  const double top = round_edge(y);
  n.rounded.x = static_cast<float>(left - parent_left);
  n.rounded.y = static_cast<float>(top - parent_top);
  n.rounded.width = static_cast<float>(round_edge(x + n.unrounded.width) - left);
  n.rounded.height = static_cast<float>(round_edge(y + n.unrounded.height) - top);
  // A subtree that was not laid out again and did not move keeps its rounded frames.
  if (!n.rounding_stale && x == n.abs_x && y == n.abs_y) return;
  n.rounding_stale = false;
  n.abs_x = x;
  n.abs_y = y;
  for (std::size_t k = 0; k < n.children.size(); ++k) {
    round_layout(store, index_of(n.children[k]), x, y, left, top);
  }
}

}  // namespace flexbox::detail
