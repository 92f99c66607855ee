// Attribute helpers shared by the screens: layout styles, surfaces and corner radii.
#pragma once

#include "core/boundary/style.h"
#include "lib/flexbox/style.h"
#include "lib/reactive/node.h"

namespace app {

inline reactive::Attr layout(const flexbox::Style& style) {
  return reactive::attr_value("layoutStyle", reactive::typed(style));
}
inline reactive::Attr macos_surface(core::SurfaceColor surface) {
  return reactive::attr_value("macosBackgroundSurface", reactive::typed(surface));
}
// Makes no command on this platform; set because the screens' descriptions carry it.
inline reactive::Attr ios_surface(core::SurfaceColor surface) {
  return reactive::attr_value("iosBackgroundSurface", reactive::typed(surface));
}
inline reactive::Attr rounded(std::uint32_t radius) {
  return reactive::attr_value("borderRadius",
                              reactive::typed(core::BorderRadius{radius, radius, radius, radius}));
}

// The screens' common root: a column padded by 24 with a row gap of 8, filling its window,
// children stretched across and centred along it.
inline flexbox::Style screen_root_style(flexbox::JustifyContent justify) {
  flexbox::Style s;
  s.flex_direction = flexbox::FlexDirection::Column;
  s.padding = flexbox::Edges<float>::all(24);
  s.row_gap = 8;
  s.column_gap = 0;
  s.width = flexbox::Length::percent(100);
  s.height = flexbox::Length::percent(100);
  s.align_items = flexbox::AlignItems::Stretch;
  s.justify_content = justify;
  return s;
}

// A row of buttons: full width, 36 high, 8 between the buttons.
inline flexbox::Style button_row_style() {
  flexbox::Style s;
  s.flex_direction = flexbox::FlexDirection::Row;
  s.column_gap = 8;
  s.row_gap = 0;
  s.width = flexbox::Length::percent(100);
  s.height = flexbox::Length::points(36);
  return s;
}

// A button sharing its row: 36 high, growing into the free width.
inline flexbox::Style row_button_style() {
  flexbox::Style s;
  s.height = flexbox::Length::points(36);
  s.flex_grow = 1;
  return s;
}

}  // namespace app
