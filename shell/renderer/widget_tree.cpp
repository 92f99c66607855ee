/*
 * Carries out the tree moves declared in widget_tree.h on Qt widgets. Every move goes through
 * adopt, which refuses a cycle, reparents, and shows the widget again unless its intended-hidden
 * property is set. The public moves then fix the stacking position with raise or stackUnder.
 * Frames from the core become rectangles by rounding and clamping each coordinate.
 */
#include "shell/renderer/widget_tree.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace shell {
namespace {

// This names the dynamic property that holds the flag; a widget without it reads as false and
// counts as shown.
constexpr const char* kIntendedHidden = "velmorantIntendedHidden";

// A widget cannot go inside itself: Qt would loop over the cycle for ever.
bool wouldCycle(QWidget* parent, QWidget* child) {
  for (QWidget* w = parent; w != nullptr; w = w->parentWidget()) {
    if (w == child) return true;
  }
  return false;
}

// Moves `child` under `parent`; false (and nothing moved) when that would make a cycle.
bool adopt(QWidget* parent, QWidget* child) {
  // A widget already under this parent is not reparented, so Qt does not hide it and the caller
  // alone sets its stacking.
  if (child->parentWidget() == parent) return true;
  if (wouldCycle(parent, child)) return false;
  child->setParent(parent);
  if (!isIntendedHidden(child)) child->show();
  return true;
}

// The next sibling widget above `anchor` (skipping `exclude` and child windows), or nullptr.
QWidget* siblingAbove(QWidget* anchor, QWidget* exclude) {
  QWidget* parent = anchor->parentWidget();
  bool seen = false;
  // This walks the siblings from bottom to top, and the first widget after the anchor is the one
  // directly above it.
  for (QObject* object : parent->children()) {
    if (!object->isWidgetType() || object == exclude) continue;
    auto* widget = static_cast<QWidget*>(object);
    // Child windows are in the child list but are top-level, so they do not count as stacked
    // siblings.
    if (widget->isWindow()) continue;
    if (seen) return widget;
    if (widget == anchor) seen = true;
  }
  return nullptr;
}

}  // namespace

void setIntendedHidden(QWidget* widget, bool hidden) {
  widget->setProperty(kIntendedHidden, hidden);
  // Clearing the flag does not show the widget; it is shown at its next attach.
  if (hidden) widget->hide();
}

bool isIntendedHidden(const QWidget* widget) { return widget->property(kIntendedHidden).toBool(); }

void attachLast(QWidget* parent, QWidget* child) {
  if (adopt(parent, child)) child->raise();
}

void placeAbove(QWidget* child, QWidget* anchor) {
  QWidget* parent = anchor->parentWidget();
  if (parent == nullptr || child == anchor || !adopt(parent, child)) return;
  // Stacking under the next sibling above the anchor puts the child directly above the anchor.
  // With no such sibling the anchor is topmost and raise does the same. The child is skipped
  // because it may already be a sibling.
  if (QWidget* above = siblingAbove(anchor, child)) {
    child->stackUnder(above);
  } else {
    child->raise();
  }
}

void placeBelow(QWidget* child, QWidget* anchor) {
  QWidget* parent = anchor->parentWidget();
  if (parent == nullptr || child == anchor || !adopt(parent, child)) return;
  child->stackUnder(anchor);
}

int toPixel(double value) {
  // NaN fails every comparison and would slip through clamp, so it is taken as 0 first. For
  // example, 2.5 rounds to 3 and 1e12 becomes QWIDGETSIZE_MAX.
  if (std::isnan(value)) return 0;
  constexpr double kLimit = QWIDGETSIZE_MAX;
  return static_cast<int>(std::lround(std::clamp(value, -kLimit, kLimit)));
}

QRect frameRect(double x, double y, double width, double height) {
  return QRect(toPixel(x), toPixel(y), std::max(0, toPixel(width)), std::max(0, toPixel(height)));
}

}  // namespace shell
