#include "shell/renderer/widget_tree.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace shell {
namespace {

constexpr const char* kIntendedHidden = "velmorantIntendedHidden";

void adopt(QWidget* parent, QWidget* child) {
  if (child->parentWidget() == parent) return;
  child->setParent(parent);
  if (!isIntendedHidden(child)) child->show();
}

// The next sibling widget above `anchor` (skipping `exclude` and child windows), or nullptr.
QWidget* siblingAbove(QWidget* anchor, QWidget* exclude) {
  QWidget* parent = anchor->parentWidget();
  bool seen = false;
  for (QObject* object : parent->children()) {
    if (!object->isWidgetType() || object == exclude) continue;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->isWindow()) continue;
    if (seen) return widget;
    if (widget == anchor) seen = true;
  }
  return nullptr;
}

}  // namespace

void setIntendedHidden(QWidget* widget, bool hidden) {
  widget->setProperty(kIntendedHidden, hidden);
  if (hidden) widget->hide();
}

bool isIntendedHidden(const QWidget* widget) { return widget->property(kIntendedHidden).toBool(); }

void attachLast(QWidget* parent, QWidget* child) {
  if (parent == child) return;
  adopt(parent, child);
  child->raise();
}

void placeAbove(QWidget* child, QWidget* anchor) {
  QWidget* parent = anchor->parentWidget();
  if (parent == nullptr || child == anchor) return;
  adopt(parent, child);
  if (QWidget* above = siblingAbove(anchor, child)) {
    child->stackUnder(above);
  } else {
    child->raise();
  }
}

void placeBelow(QWidget* child, QWidget* anchor) {
  QWidget* parent = anchor->parentWidget();
  if (parent == nullptr || child == anchor) return;
  adopt(parent, child);
  child->stackUnder(anchor);
}

int toPixel(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = QWIDGETSIZE_MAX;
  return static_cast<int>(std::lround(std::clamp(value, -kLimit, kLimit)));
}

QRect frameRect(double x, double y, double width, double height) {
  return QRect(toPixel(x), toPixel(y), std::max(0, toPixel(width)), std::max(0, toPixel(height)));
}

}  // namespace shell
