// Internal: the phases of laying out one flex container, in the order compute.cpp runs them.
//
//   collect_items      which children take part, their margins, flex base and hypothetical
//                      sizes, min and max sizes (and the content sizes these need)
//   resolve_flexible_lengths   share the free main-axis space out (grow or shrink)
//   determine_cross_sizes      each item's cross size (stretch included)
//   align_items_in_line        main-axis positions (auto margins, justify-content) and
//                              cross-axis positions (auto margins, align-self)
//   round_layout       whole-point frames from the unrounded ones
//
// The container's own border-box size is already known when its children are laid out; the
// phases read and write plain values and never recurse into grandchildren, except for content
// sizes, which are computed once per subtree change and cached in the nodes.
#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "lib/flexbox/node_store.h"

namespace flexbox::detail {

// Maximum and minimum of two numbers that are never NaN (cheaper than std::fmax/std::fmin,
// which must handle NaN).
inline float max_of(float a, float b) { return a > b ? a : b; }
inline float min_of(float a, float b) { return a < b ? a : b; }

// Lengths beyond this many points are clamped, so sums of many of them stay finite.
inline constexpr float kMaxLength = 1.0e9f;
inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline float clamp_length(float v) { return min_of(max_of(v, -kMaxLength), kMaxLength); }

// A non-negative finite amount (padding, gap, flex factor); anything else counts as 0.
inline float non_negative(float v) { return std::isfinite(v) && v > 0 ? min_of(v, kMaxLength) : 0.0f; }

// Resolves a size against a percentage basis (NaN when the basis is indefinite). Returns NaN
// for auto, for a percentage of an indefinite basis and for non-finite values.
inline float resolve_size(Length l, float basis) {
  if (!std::isfinite(l.value)) return NAN;
  switch (l.unit) {
    case Unit::Points:
      return max_of(clamp_length(l.value), 0.0f);
    case Unit::Percent:
      return std::isnan(basis) ? NAN : max_of(clamp_length(basis * l.value / 100.0f), 0.0f);
    case Unit::Auto:
      break;
  }
  return NAN;
}

inline bool is_auto(Length l) { return l.unit == Unit::Auto || !std::isfinite(l.value); }

// Resolves a margin; auto and unresolvable values give 0 (auto margins are handled apart).
inline float resolve_margin(Length l, float width_basis) {
  if (!std::isfinite(l.value)) return 0;
  switch (l.unit) {
    case Unit::Points:
      return clamp_length(l.value);
    case Unit::Percent:
      return std::isnan(width_basis) ? 0.0f : clamp_length(width_basis * l.value / 100.0f);
    case Unit::Auto:
      break;
  }
  return 0;
}

// min(max(v, lo), hi) where a minimum above the maximum wins, as in CSS.
inline float clamp_min_max(float v, float lo, float hi) { return max_of(min_of(v, hi), lo); }

inline bool is_row(const Style& s) { return s.flex_direction == FlexDirection::Row; }

struct Padding {
  float left, top, right, bottom;
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
};
inline Padding padding_of(const Style& s) {
  return {non_negative(s.padding.left), non_negative(s.padding.top),
          non_negative(s.padding.right), non_negative(s.padding.bottom)};
}

// Gap between adjacent items along the main axis of a container.
inline float main_gap(const Style& s) { return non_negative(is_row(s) ? s.column_gap : s.row_gap); }

// The resolved cross-axis alignment of an item.
inline AlignItems alignment_of(const Style& item, const Style& container) {
  switch (item.align_self) {
    case AlignSelf::Auto: return container.align_items;
    case AlignSelf::Stretch: return AlignItems::Stretch;
    case AlignSelf::FlexStart: return AlignItems::FlexStart;
    case AlignSelf::FlexEnd: return AlignItems::FlexEnd;
    case AlignSelf::Center: return AlignItems::Center;
  }
  return container.align_items;
}

// One in-flow child of the container being laid out. Sizes are border-box sizes; "main" and
// "cross" follow the container's direction.
struct Item {
  std::uint32_t node = kNoIndex;
  float flex_base = 0;
  float hypothetical_main = 0;
  float min_main = 0;
  float max_main = kInf;
  float padding_main = 0;  // the floor of the border-box main size
  float grow = 0;
  float shrink = 0;
  float target_main = 0;
  float violation = 0;  // clamped minus unclamped target in the current round
  bool frozen = false;
  bool main_definite = false;  // its main size counts as definite for its children

  float cross = 0;
  float specified_cross = NAN;  // NaN when auto or unresolvable
  bool cross_auto = false;       // its cross size property is auto (so it may stretch)
  float min_cross = 0;
  float max_cross = kInf;
  float padding_cross = 0;
  AlignItems align = AlignItems::Stretch;  // align-self, auto resolved
  bool stretched = false;

  // Margins; an auto margin holds 0 until alignment gives it its share.
  float margin_main_start = 0, margin_main_end = 0;
  float margin_cross_start = 0, margin_cross_end = 0;
  bool auto_main_start = false, auto_main_end = false;
  bool auto_cross_start = false, auto_cross_end = false;

  float main_position = 0;   // of the border box, from the container's border-box edge
  float cross_position = 0;

  float outer_target_main() const { return target_main + margin_main_start + margin_main_end; }
  float outer_cross() const { return cross + margin_cross_start + margin_cross_end; }
};

// The container being laid out: its node, border-box size and what is definite about it.
struct Container {
  Node* node = nullptr;
  bool row = true;
  Padding padding{};
  float inner_width = 0;
  float inner_height = 0;
  bool height_definite = false;
  float gap = 0;

  float inner_main() const { return row ? inner_width : inner_height; }
  float inner_cross() const { return row ? inner_height : inner_width; }
  bool main_definite() const { return row || height_definite; }
};

// Content (max-content) border-box size of a node: its padding plus its in-flow children,
// summed along its main axis with gaps and maxed across it. A row sums its children's widths
// (limited by their flex base sizes when they cannot grow or shrink); a column sums their
// hypothetical heights (flex basis clamped by min and max heights); across the axis each child
// gives its own size clamped by its min and max sizes. Percentages count as auto and
// percentage margins as 0, as in browsers' intrinsic size contributions. Depends only on the
// subtree's styles, so it is cached until one of them changes.
Size content_size(Store& store, std::uint32_t node);

// Builds the items of `c`, in order, appending them to `items`; hides display-none children.
void collect_items(Store& store, const Container& c, std::vector<Item>& items);

void resolve_flexible_lengths(const Container& c, std::span<Item> items);
void determine_cross_sizes(const Container& c, std::span<Item> items);
void align_items_in_line(const Container& c, std::span<Item> items);

// Gives a display-none node and its subtree zero frames.
void hide_subtree(Store& store, std::uint32_t node);

// Rounds the subtree of `node` whose parent's absolute unrounded origin is (parent_x,
// parent_y) and rounded origin (parent_left, parent_top).
void round_layout(Store& store, std::uint32_t node, double parent_x, double parent_y,
                  double parent_left, double parent_top);

}  // namespace flexbox::detail
