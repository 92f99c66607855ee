// Corner radii and background colours, painted by our own widgets.
//
// Corner rule: the widget's corners are rounded with the largest of the four radii, and the
// widget together with its children is clipped to that rounded shape (a widget mask, kept up
// to date on every resize). Four zeros give square corners; Qt always clips children to the
// widget's rectangle.
#pragma once

#include <QColor>

#include "core/boundary/style.h"

class QWidget;

namespace shell {

void applyCornerRule(QWidget* widget, const core::BorderRadius& radius);
// The radius the corner rule set on `widget`, 0 when none.
int cornerRadius(const QWidget* widget);

// The colour as given, each channel out of 255.
QColor toQColor(const core::Color& color);
// The application palette's colour for a background role: the window background for
// `primary`, the text background for `secondary`.
QColor surfaceColor(core::SurfaceColor surface);

}  // namespace shell
