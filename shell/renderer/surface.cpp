#include "shell/renderer/surface.h"

#include <QApplication>
#include <QEvent>
#include <QPainterPath>
#include <QPalette>
#include <QPolygon>
#include <QRegion>
#include <QWidget>
#include <algorithm>

namespace shell {
namespace {

// Keeps the mask of the widget it is installed on (its parent) in step with its size.
class CornerMask final : public QObject {
 public:
  explicit CornerMask(QWidget* widget) : QObject(widget), m_widget(widget) {
    widget->installEventFilter(this);
  }

  int radius() const { return m_radius; }
  void setRadius(int radius) {
    m_radius = radius;
    update();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_widget && event->type() == QEvent::Resize) update();
    return false;
  }

 private:
  void update() {
    const QRect rect = m_widget->rect();
    const int radius = std::min({m_radius, rect.width() / 2, rect.height() / 2});
    if (radius <= 0 || rect.isEmpty()) {
      m_widget->clearMask();
      return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    m_widget->setMask(QRegion(path.toFillPolygon().toPolygon()));
  }

  QWidget* m_widget;
  int m_radius = 0;
};

CornerMask* cornerMaskOf(const QWidget* widget) {
  for (QObject* child : widget->children()) {
    if (auto* mask = dynamic_cast<CornerMask*>(child)) return mask;
  }
  return nullptr;
}

}  // namespace

void applyCornerRule(QWidget* widget, const core::BorderRadius& radius) {
  const std::uint32_t largest = std::max({radius.tl, radius.tr, radius.bl, radius.br});
  CornerMask* mask = cornerMaskOf(widget);
  if (mask == nullptr) mask = new CornerMask(widget);
  mask->setRadius(static_cast<int>(std::min<std::uint32_t>(largest, QWIDGETSIZE_MAX)));
}

int cornerRadius(const QWidget* widget) {
  const CornerMask* mask = cornerMaskOf(widget);
  return mask == nullptr ? 0 : mask->radius();
}

QColor toQColor(const core::Color& color) { return QColor(color.r, color.g, color.b, color.a); }

QColor surfaceColor(core::SurfaceColor surface) {
  const QPalette palette = QApplication::palette();
  return surface == core::SurfaceColor::secondary ? palette.color(QPalette::Base)
                                                  : palette.color(QPalette::Window);
}

}  // namespace shell
