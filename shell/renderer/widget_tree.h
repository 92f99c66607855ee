// Moving widgets in the tree the way the render commands mean it.
//
// Qt hides a widget whenever it changes parent, and showing a widget that has no parent
// makes it a top-level window. So each widget carries an "intended hidden" flag (placeholders
// and window stand-ins are hidden for good), every attach shows the widget again unless the
// flag is set, and a widget without a parent is never shown here. Among siblings the order of
// the parent's child list is the stacking order: later children are drawn above earlier ones.
#pragma once

#include <QRect>

class QWidget;

namespace shell {

void setIntendedHidden(QWidget* widget, bool hidden);
bool isIntendedHidden(const QWidget* widget);

// Nothing moves when the move would put a widget inside itself.
//
// `child` becomes the topmost child of `parent` (moved from wherever it was).
void attachLast(QWidget* parent, QWidget* child);
// `child` joins `anchor`'s parent directly above / below `anchor`. Nothing when the anchor
// has no parent or is the child itself.
void placeAbove(QWidget* child, QWidget* anchor);
void placeBelow(QWidget* child, QWidget* anchor);

// A frame from the core as a widget rectangle: each value rounded to a whole pixel, a value
// that is not a number taken as 0, values bounded to what a widget can hold, and negative
// sizes taken as 0.
QRect frameRect(double x, double y, double width, double height);
// One coordinate as frameRect takes it.
int toPixel(double value);

}  // namespace shell
