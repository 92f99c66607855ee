// Resolving flexible lengths: shares the container's free main-axis space out among its items
// by their grow factors, or takes the overflow back by their shrink factors weighted by their
// inner (content-box) base sizes, freezing items at their min and max sizes as it goes.
#include <cmath>

#include "lib/flexbox/phases.h"

namespace flexbox::detail {

namespace {

float outer_margins(const Item& it) { return it.margin_main_start + it.margin_main_end; }

float total_gaps(const Container& c, std::size_t n) {
  return n > 1 ? c.gap * static_cast<float>(n - 1) : 0.0f;
}

// Space left when frozen items take their target size and the others their base size.
float remaining_space(const Container& c, std::span<const Item> items) {
  float used = total_gaps(c, items.size());
  for (const Item& it : items) used += (it.frozen ? it.target_main : it.flex_base) + outer_margins(it);
  return c.inner_main() - used;
}

}  // namespace

void resolve_flexible_lengths(const Container& c, std::span<Item> items) {
  if (items.empty()) return;
  float hypothetical = total_gaps(c, items.size());
  for (const Item& it : items) hypothetical += it.hypothetical_main + outer_margins(it);
  const bool growing = hypothetical < c.inner_main();

  for (Item& it : items) {
    it.target_main = it.hypothetical_main;
    const float factor = growing ? it.grow : it.shrink;
    it.frozen = factor == 0 || (growing ? it.flex_base > it.hypothetical_main
                                        : it.flex_base < it.hypothetical_main);
  }
  const float initial_free = remaining_space(c, items);

  // Each round freezes at least one item, so this ends within items.size() + 1 rounds.
  for (std::size_t round = 0; round <= items.size(); ++round) {
    float factors = 0;
    float scaled_shrink = 0;
    bool any_unfrozen = false;
    for (const Item& it : items) {
      if (it.frozen) continue;
      any_unfrozen = true;
      factors += growing ? it.grow : it.shrink;
      scaled_shrink += it.shrink * (it.flex_base - it.padding_main);
    }
    if (!any_unfrozen) break;
    float free = remaining_space(c, items);
    if (factors < 1) {
      const float limited = initial_free * factors;
      if (std::fabs(limited) < std::fabs(free)) free = limited;
    }

    float violation = 0;
    for (Item& it : items) {
      if (it.frozen) continue;
      float target = it.flex_base;
      if (growing) {
        target += free * it.grow / factors;
      } else if (scaled_shrink > 0) {
        target += free * (it.shrink * (it.flex_base - it.padding_main)) / scaled_shrink;
      }
      const float clamped = max_of(clamp_min_max(target, it.min_main, it.max_main), it.padding_main);
      violation += clamped - target;
      it.target_main = clamped;
      it.violation = clamped - target;
    }
    for (Item& it : items) {
      if (it.frozen) continue;
      if (violation == 0 || (violation > 0 && it.violation > 0) || (violation < 0 && it.violation < 0)) {
        it.frozen = true;
      }
    }
  }
}

}  // namespace flexbox::detail
