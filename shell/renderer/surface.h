// Corner radii and background colours, painted by our own widgets.
//
// Corner rule: the widget's corners are rounded with the largest of the four radii. A widget
// that paints its own background (CornerPainting::painted) paints it as an antialiased rounded
// shape, and is clipped to that shape (a 1-bit widget mask, so stair-stepped) only while a
// child widget reaches into a corner and would otherwise paint over it. A widget that Qt's
// style paints is always clipped by the mask. The mask is kept up to date on every resize and
// child change. Four zeros give square corners; Qt always clips children to the widget's
// rectangle.
//
// Corner outline: a widget whose style draws a straight frame (a bordered button, a text area)
// would show that frame cut short of each rounded corner. With an outline, a 1 px border in
// the style's outline colour is drawn along the same rounded path that clips the widget,
// antialiased, half its width inside the edge, over the widget and its children.
#pragma once

#include <QColor>

#include "core/boundary/style.h"

class QWidget;

namespace shell {

enum class CornerPainting {
  masked,   // Qt's style paints the widget: the mask rounds it
  painted,  // the widget paints its background with cornerRadius itself
};
enum class CornerOutline { none, shown };
void applyCornerRule(QWidget* widget, const core::BorderRadius& radius,
                     CornerPainting painting = CornerPainting::masked,
                     CornerOutline outline = CornerOutline::none);
// Shows or hides the outline of a widget that has a corner rule; nothing for one without.
void setCornerOutline(QWidget* widget, CornerOutline outline);
// Whether `widget` shows a corner outline now.
bool hasCornerOutline(const QWidget* widget);
// The colour of the outline: Qt's Fusion style's frame colour for the widget's palette.
QColor cornerOutlineColor(const QWidget* widget);
// The radius the corner rule set on `widget`, 0 when none.
int cornerRadius(const QWidget* widget);
// The radius to paint `widget`'s background with: cornerRadius, no more than half its
// shorter side.
int paintedCornerRadius(const QWidget* widget);

// The colour as given, each channel out of 255.
QColor toQColor(const core::Color& color);
// The application palette's colour for a background role: the window background for
// `primary`, the text background for `secondary`.
QColor surfaceColor(core::SurfaceColor surface);

}  // namespace shell
