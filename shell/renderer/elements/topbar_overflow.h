// Which toolbar items leave the bar for its overflow menu when the bar is too narrow. A pure
// function over the items' widths and visibility priorities.
#pragma once

#include <vector>

namespace shell {

// Pinned items and labels: they never leave the bar.
inline constexpr int kTopbarPriorityHigh = 1000;

struct OverflowCandidate {
  int width = 0;     // the width the item takes in the bar, spacing included
  int priority = 0;  // kTopbarPriorityHigh, or minus the item's collapse priority
};

// One flag per item, true for those that leave. Nothing leaves while the whole row fits in
// `available`; otherwise items leave, lowest priority first and the later item first on a tie,
// until the rest fits beside the overflow button (`overflowButtonWidth`) or only items that
// never leave are left.
std::vector<bool> itemsToHide(const std::vector<OverflowCandidate>& items, int available,
                              int overflowButtonWidth);

}  // namespace shell
