// Item collection: which children take part in a container's layout, with their margins,
// flex base sizes, hypothetical main sizes and min and max sizes; and the content sizes that
// auto sizes fall back on.
#include <cmath>

#include "lib/flexbox/phases.h"

namespace flexbox::detail {

namespace {

float points_or(Length l, float fallback) {
  float v = resolve_size(l, NAN);
  return std::isnan(v) ? fallback : v;
}

// A child's contribution to its parent's content size along one axis, from its own size
// property (percentages count as auto) clamped by its min and max sizes.
float contribution(Length size, Length min, Length max, float content, float padding) {
  const float v = points_or(size, content);
  return max_of(clamp_min_max(v, points_or(min, 0.0f), points_or(max, kInf)), padding);
}

// An item's main size in a container whose main size is not known: its flex base size clamped
// by its min and max sizes, the automatic minimum included. `unresolved_basis` is the base size
// for a percentage flex-basis, which cannot resolve here.
float hypothetical_main(Length basis, Length size, Length min, Length max, float content,
                        float padding, float unresolved_basis) {
  const float specified = resolve_size(size, NAN);
  const float auto_basis = std::isnan(specified) ? content : specified;
  float base = auto_basis;
  if (basis.unit == Unit::Percent) {
    base = unresolved_basis;
  } else if (!is_auto(basis)) {
    base = points_or(basis, auto_basis);
  }
  const float hi = points_or(max, kInf);
  const float lo = is_auto(min) ? min_of(min_of(content, auto_basis), hi) : points_or(min, 0.0f);
  return max_of(clamp_min_max(base, lo, hi), padding);
}

// A row item's contribution to the row's content width: its width contribution, but no more
// than its hypothetical width when it cannot grow and no less when it cannot shrink, since the
// row would never give it more or less. Browsers take a percentage basis as auto here.
float row_main_contribution(const Style& s, float content, float padding) {
  const float width = contribution(s.width, s.min_width, s.max_width, content, padding);
  const float base = hypothetical_main(s.flex_basis, s.width, s.min_width, s.max_width, content,
                                       padding, points_or(s.width, content));
  if (non_negative(s.flex_grow) == 0 && width > base) return base;
  if (non_negative(s.flex_shrink) == 0 && width < base) return base;
  return width;
}

// A column item's height when the column's height is not known. Browsers take a percentage
// basis as the content size here.
float indefinite_column_main(const Style& s, float content, float padding) {
  return hypothetical_main(s.flex_basis, s.height, s.min_height, s.max_height, content, padding,
                           content);
}

float margin_sum(Length a, Length b) { return resolve_margin(a, NAN) + resolve_margin(b, NAN); }

}  // namespace

Size content_size(Store& store, std::uint32_t index) {
  Node& n = store.at(index);
  if (n.content_valid) return n.content;
  const bool row = is_row(n.style);
  const Padding p = padding_of(n.style);
  float main_sum = 0;
  float cross_max = 0;
  std::size_t count = 0;
  for (std::size_t k = 0; k < n.children.size(); ++k) {
    const std::uint32_t ci = index_of(n.children[k]);
    const Style& s = store.at(ci).style;
    if (s.display == Display::None) continue;
    const Size cs = content_size(store, ci);
    const Padding cp = padding_of(s);
    const float horizontal_margins = margin_sum(s.margin.left, s.margin.right);
    const float vertical_margins = margin_sum(s.margin.top, s.margin.bottom);
    if (row) {
      main_sum += row_main_contribution(s, cs.width, cp.horizontal()) + horizontal_margins;
      const float height =
          contribution(s.height, s.min_height, s.max_height, cs.height, cp.vertical());
      cross_max = max_of(cross_max, height + vertical_margins);
    } else {
      main_sum += indefinite_column_main(s, cs.height, cp.vertical()) + vertical_margins;
      const float width =
          contribution(s.width, s.min_width, s.max_width, cs.width, cp.horizontal());
      cross_max = max_of(cross_max, width + horizontal_margins);
    }
    ++count;
  }
  if (count > 1) main_sum += main_gap(n.style) * static_cast<float>(count - 1);
  n.content = row ? Size{p.horizontal() + main_sum, p.vertical() + cross_max}
                  : Size{p.horizontal() + cross_max, p.vertical() + main_sum};
  n.content_valid = true;
  return n.content;
}

void hide_subtree(Store& store, std::uint32_t index) {
  Node& n = store.at(index);
  n.unrounded = {};
  if (!n.dirty && n.input.hidden) return;
  n.dirty = false;
  n.input = LayoutInput{0, 0, false, true};
  n.rounding_stale = true;
  for (std::size_t k = 0; k < n.children.size(); ++k) hide_subtree(store, index_of(n.children[k]));
}

namespace {

void set_margins(Item& it, const Style& s, const Container& c) {
  const Length& m_start = c.row ? s.margin.left : s.margin.top;
  const Length& m_end = c.row ? s.margin.right : s.margin.bottom;
  const Length& x_start = c.row ? s.margin.top : s.margin.left;
  const Length& x_end = c.row ? s.margin.bottom : s.margin.right;
  it.margin_main_start = resolve_margin(m_start, c.inner_width);
  it.margin_main_end = resolve_margin(m_end, c.inner_width);
  it.margin_cross_start = resolve_margin(x_start, c.inner_width);
  it.margin_cross_end = resolve_margin(x_end, c.inner_width);
  it.auto_main_start = m_start.unit == Unit::Auto;
  it.auto_main_end = m_end.unit == Unit::Auto;
  it.auto_cross_start = x_start.unit == Unit::Auto;
  it.auto_cross_end = x_end.unit == Unit::Auto;
}

// Flex base size, min and max main sizes and hypothetical main size.
void set_main_sizes(Item& it, const Style& s, const Container& c, float main_basis,
                    float content_main, const Padding& p) {
  const float main_size = resolve_size(c.row ? s.width : s.height, main_basis);
  it.padding_main = c.row ? p.horizontal() : p.vertical();
  const float max_main = resolve_size(c.row ? s.max_width : s.max_height, main_basis);
  it.max_main = std::isnan(max_main) ? kInf : max_main;
  const Length& min_main = c.row ? s.min_width : s.min_height;
  if (is_auto(min_main)) {
    // The automatic minimum size: never below the content, unless the item's own size is
    // smaller.
    const float suggestion =
        std::isnan(main_size) ? content_main : min_of(content_main, main_size);
    it.min_main = min_of(suggestion, it.max_main);
  } else {
    const float v = resolve_size(min_main, main_basis);
    it.min_main = std::isnan(v) ? 0.0f : v;
  }
  it.min_main = max_of(it.min_main, it.padding_main);
  // An auto basis takes the main size; a percentage of an indefinite height (only columns
  // have one) or an auto main size takes the content size.
  float basis = is_auto(s.flex_basis) ? main_size : resolve_size(s.flex_basis, main_basis);
  it.main_definite = c.main_definite() || !std::isnan(basis);
  if (std::isnan(basis)) basis = content_main;
  it.flex_base = max_of(basis, it.padding_main);
  it.hypothetical_main = clamp_min_max(it.flex_base, it.min_main, it.max_main);
  it.grow = non_negative(s.flex_grow);
  it.shrink = non_negative(s.flex_shrink);
}

void set_cross_sizes(Item& it, const Style& s, const Container& c, float cross_basis,
                     float content_cross, const Padding& p) {
  it.align = alignment_of(s, c.node->style);
  it.padding_cross = c.row ? p.vertical() : p.horizontal();
  const Length& cross_size = c.row ? s.height : s.width;
  it.specified_cross = resolve_size(cross_size, cross_basis);
  it.cross_auto = is_auto(cross_size);
  const float min_cross = resolve_size(c.row ? s.min_height : s.min_width, cross_basis);
  const float max_cross = resolve_size(c.row ? s.max_height : s.max_width, cross_basis);
  it.min_cross = std::isnan(min_cross) ? 0.0f : min_cross;
  it.max_cross = std::isnan(max_cross) ? kInf : max_cross;
  it.cross = content_cross;  // until the cross sizes are decided
}

}  // namespace

void collect_items(Store& store, const Container& c, std::vector<Item>& items) {
  const Node& container = *c.node;
  const float height_basis = c.height_definite ? c.inner_height : NAN;
  const float main_basis = c.row ? c.inner_width : height_basis;
  const float cross_basis = c.row ? height_basis : c.inner_width;
  for (std::size_t k = 0; k < container.children.size(); ++k) {
    const std::uint32_t ci = index_of(container.children[k]);
    const Style& s = store.at(ci).style;
    if (s.display == Display::None) {
      hide_subtree(store, ci);
      continue;
    }
    const Size content = content_size(store, ci);
    const Padding p = padding_of(s);
    Item it;
    it.node = ci;
    set_margins(it, s, c);
    set_main_sizes(it, s, c, main_basis, c.row ? content.width : content.height, p);
    set_cross_sizes(it, s, c, cross_basis, c.row ? content.height : content.width, p);
    items.push_back(it);
  }
}

}  // namespace flexbox::detail
