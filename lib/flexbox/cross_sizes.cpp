// Cross sizes: an item whose cross size is auto (not merely unresolvable, like a percentage of
// an indefinite size) that aligns with stretch and has no auto cross margins fills its line; every other item takes its own or its content's cross size. The
// container is single-line and its cross size is known, so the line is its content box.
#include <cmath>

#include "lib/flexbox/phases.h"

namespace flexbox::detail {

void determine_cross_sizes(const Container& c, std::span<Item> items) {
  const float line = c.inner_cross();
  for (Item& it : items) {
    const bool stretch = it.align == AlignItems::Stretch && it.cross_auto && !it.auto_cross_start &&
                         !it.auto_cross_end;
    // Until now `cross` holds the content's cross size.
    float size = it.cross;
    if (stretch) {
      size = line - it.margin_cross_start - it.margin_cross_end;
    } else if (!std::isnan(it.specified_cross)) {
      size = it.specified_cross;
    }
    it.cross = max_of(clamp_min_max(size, it.min_cross, it.max_cross), it.padding_cross);
    it.stretched = stretch;
  }
}

}  // namespace flexbox::detail
