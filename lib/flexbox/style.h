// Style: how one node of a layout tree is sized and how it places its children. A value type:
// copyable, compared with ==, owned by whoever builds it; the tree keeps its own copy.
//
// Every default is the web's initial value: display flex, row direction, sizes auto, no margin,
// padding or gap, flex-grow 0, flex-shrink 1, flex-basis auto, align-items stretch,
// align-self auto, justify-content flex-start. Sizes are border-box sizes (width and height
// include the padding), which is what the program's styles assume.
#pragma once

#include <cstdint>

namespace flexbox {

enum class Unit : std::uint8_t { Auto, Points, Percent };

// A length: auto, a number of points, or a percentage of the parent's content box (width
// percentages of its content width, height percentages of its content height). A percentage
// of a size that is not definite behaves as auto. A non-finite value behaves as auto.
struct Length {
  Unit unit = Unit::Auto;
  float value = 0;

  static constexpr Length automatic() { return {}; }
  static constexpr Length points(float v) { return {Unit::Points, v}; }
  static constexpr Length percent(float v) { return {Unit::Percent, v}; }

  bool operator==(const Length&) const = default;
};

// One value per side of a box.
template <class T>
struct Edges {
  T left{};
  T top{};
  T right{};
  T bottom{};

  static constexpr Edges all(T v) { return {v, v, v, v}; }
  bool operator==(const Edges&) const = default;
};

enum class Display : std::uint8_t {
  Flex,
  None,  // takes no space; the node and its subtree get zero frames
};

enum class FlexDirection : std::uint8_t { Row, Column };

// Cross-axis alignment of the children (align-items). Stretch is the web's default ("normal"
// behaves as stretch for flex items).
enum class AlignItems : std::uint8_t { Stretch, FlexStart, FlexEnd, Center };

// Cross-axis alignment of one child (align-self); Auto takes the parent's align-items.
enum class AlignSelf : std::uint8_t { Auto, Stretch, FlexStart, FlexEnd, Center };

// Main-axis distribution of the children (justify-content).
enum class JustifyContent : std::uint8_t {
  FlexStart,
  FlexEnd,
  Center,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
};

struct Style {
  Display display = Display::Flex;
  FlexDirection flex_direction = FlexDirection::Row;
  AlignItems align_items = AlignItems::Stretch;
  AlignSelf align_self = AlignSelf::Auto;
  JustifyContent justify_content = JustifyContent::FlexStart;

  // Preferred, minimum and maximum border-box sizes. An auto min size is the automatic minimum
  // size of a flex item in its main axis (never below its content) and 0 otherwise; an auto
  // max size means no maximum.
  Length width;
  Length height;
  Length min_width;
  Length min_height;
  Length max_width;
  Length max_height;

  // Main-axis size before free space is shared out; auto takes the width or height.
  Length flex_basis;
  float flex_grow = 0;
  float flex_shrink = 1;

  // Outer spacing. Auto margins take free space (and so align a child); a percentage is of the
  // parent's content width on every side, and counts as 0 in a parent's content size.
  Edges<Length> margin = Edges<Length>::all(Length::points(0));
  // Inner spacing in points; negative values count as 0.
  Edges<float> padding;
  // Space between adjacent children: row_gap between rows (column direction), column_gap
  // between columns (row direction). In points; negative values count as 0.
  float row_gap = 0;
  float column_gap = 0;

  bool operator==(const Style&) const = default;
};

}  // namespace flexbox
