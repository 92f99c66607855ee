#include "shell/renderer/elements/topbar_overflow.h"

#include <algorithm>
#include <numeric>

namespace shell {

std::vector<bool> itemsToHide(const std::vector<OverflowCandidate>& items, int available,
                              int overflowButtonWidth) {
  std::vector<bool> hidden(items.size(), false);
  long total = 0;
  for (const OverflowCandidate& item : items) total += std::max(0, item.width);
  if (total <= available) return hidden;

  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].priority < kTopbarPriorityHigh) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (items[a].priority != items[b].priority) return items[a].priority < items[b].priority;
    return a > b;  // the later item leaves first
  });
  const long budget = static_cast<long>(available) - overflowButtonWidth;
  for (const std::size_t i : order) {
    if (total <= budget) break;
    hidden[i] = true;
    total -= std::max(0, items[i].width);
  }
  return hidden;
}

}  // namespace shell
