// Alignment: main-axis positions from auto margins and justify-content, cross-axis positions
// from auto margins and align-self. Overflow follows the web: center and flex-end overflow on
// both or the start side, the space-* values fall back to flex-start when space is negative.
#include <cmath>

#include "lib/flexbox/phases.h"

namespace flexbox::detail {

namespace {

struct Distribution {
  float leading = 0;
  float between = 0;
};

Distribution distribute(JustifyContent justify, float free, std::size_t n) {
  const float count = static_cast<float>(n);
  switch (justify) {
    case JustifyContent::FlexStart:
      return {};
    case JustifyContent::FlexEnd:
      return {free, 0};
    case JustifyContent::Center:
      return {free / 2, 0};
    case JustifyContent::SpaceBetween:
      if (free <= 0 || n < 2) return {};
      return {0, free / (count - 1)};
    case JustifyContent::SpaceAround:
      if (free <= 0) return {};
      return {free / count / 2, free / count};
    case JustifyContent::SpaceEvenly:
      if (free <= 0) return {};
      return {free / (count + 1), free / (count + 1)};
  }
  return {};
}

void align_main(const Container& c, std::span<Item> items) {
  float used = items.size() > 1 ? c.gap * static_cast<float>(items.size() - 1) : 0.0f;
  int auto_margins = 0;
  for (const Item& it : items) {
    used += it.outer_target_main();
    auto_margins += int{it.auto_main_start} + int{it.auto_main_end};
  }
  float free = c.inner_main() - used;
  if (free > 0 && auto_margins > 0) {
    const float share = free / static_cast<float>(auto_margins);
    for (Item& it : items) {
      if (it.auto_main_start) it.margin_main_start = share;
      if (it.auto_main_end) it.margin_main_end = share;
    }
    free = 0;
  }
  const Distribution d = distribute(c.node->style.justify_content, free, items.size());
  float position = (c.row ? c.padding.left : c.padding.top) + d.leading;
  for (Item& it : items) {
    position += it.margin_main_start;
    it.main_position = position;
    position += it.target_main + it.margin_main_end + c.gap + d.between;
  }
}

void align_cross(const Container& c, std::span<Item> items) {
  const float start = c.row ? c.padding.top : c.padding.left;
  const float line = c.inner_cross();
  for (Item& it : items) {
    const float free = line - it.outer_cross();
    float offset = 0;
    if (it.auto_cross_start || it.auto_cross_end) {
      // Auto margins take the free space; with none, the item overflows at the end.
      if (free > 0) {
        const float share =
            free / static_cast<float>(int{it.auto_cross_start} + int{it.auto_cross_end});
        if (it.auto_cross_start) it.margin_cross_start = share;
        if (it.auto_cross_end) it.margin_cross_end = share;
      }
    } else if (it.align == AlignItems::FlexEnd) {
      offset = free;
    } else if (it.align == AlignItems::Center) {
      offset = free / 2;
    }
    it.cross_position = start + it.margin_cross_start + offset;
  }
}

}  // namespace

void align_items_in_line(const Container& c, std::span<Item> items) {
  align_main(c, items);
  align_cross(c, items);
}

}  // namespace flexbox::detail
