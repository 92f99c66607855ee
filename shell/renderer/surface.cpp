#include "shell/renderer/surface.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QPainterPath>
#include <QPalette>
#include <QPolygon>
#include <QRegion>
#include <QWidget>
#include <algorithm>

namespace shell {
namespace {

// Keeps the mask of the widget it is installed on (its parent) in step with its size and, for
// a widget that paints its own rounded corners, with where its children are.
class CornerMask final : public QObject {
 public:
  explicit CornerMask(QWidget* widget) : QObject(widget), m_widget(widget) {
    widget->installEventFilter(this);
    for (QObject* child : widget->children()) {
      if (child->isWidgetType()) child->installEventFilter(this);
    }
  }

  int radius() const { return m_radius; }
  void set(int radius, CornerPainting painting) {
    m_radius = radius;
    m_painting = painting;
    update();
    m_widget->update();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_widget) {
      switch (event->type()) {
        case QEvent::ChildAdded:
          if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
            child->installEventFilter(this);
          }
          update();
          break;
        case QEvent::Resize:
        case QEvent::ChildRemoved:
          update();
          break;
        default:
          break;
      }
    } else if (m_painting == CornerPainting::painted) {
      switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
          update();
          break;
        default:
          break;
      }
    }
    return false;
  }

 private:
  int effectiveRadius() const {
    const QRect rect = m_widget->rect();
    return std::min({m_radius, rect.width() / 2, rect.height() / 2});
  }

  // Whether a child widget (not a window, not hidden) covers part of a corner square.
  bool childReachesACorner(int radius) const {
    const QRect rect = m_widget->rect();
    const QRect corners[] = {
        QRect(rect.left(), rect.top(), radius, radius),
        QRect(rect.right() - radius + 1, rect.top(), radius, radius),
        QRect(rect.left(), rect.bottom() - radius + 1, radius, radius),
        QRect(rect.right() - radius + 1, rect.bottom() - radius + 1, radius, radius),
    };
    for (QObject* object : m_widget->children()) {
      if (!object->isWidgetType()) continue;
      const auto* child = static_cast<QWidget*>(object);
      if (child->isWindow() || child->isHidden()) continue;
      for (const QRect& corner : corners) {
        if (child->geometry().intersects(corner)) return true;
      }
    }
    return false;
  }

  void update() {
    const int radius = effectiveRadius();
    if (radius <= 0 || m_widget->rect().isEmpty() ||
        (m_painting == CornerPainting::painted && !childReachesACorner(radius))) {
      if (!m_widget->mask().isEmpty()) m_widget->clearMask();
      return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(m_widget->rect()), radius, radius);
    m_widget->setMask(QRegion(path.toFillPolygon().toPolygon()));
  }

  QWidget* m_widget;
  int m_radius = 0;
  CornerPainting m_painting = CornerPainting::masked;
};

CornerMask* cornerMaskOf(const QWidget* widget) {
  for (QObject* child : widget->children()) {
    if (auto* mask = dynamic_cast<CornerMask*>(child)) return mask;
  }
  return nullptr;
}

}  // namespace

void applyCornerRule(QWidget* widget, const core::BorderRadius& radius, CornerPainting painting) {
  const std::uint32_t largest = std::max({radius.tl, radius.tr, radius.bl, radius.br});
  CornerMask* mask = cornerMaskOf(widget);
  if (mask == nullptr) mask = new CornerMask(widget);
  mask->set(static_cast<int>(std::min<std::uint32_t>(largest, QWIDGETSIZE_MAX)), painting);
}

int cornerRadius(const QWidget* widget) {
  const CornerMask* mask = cornerMaskOf(widget);
  return mask == nullptr ? 0 : mask->radius();
}

int paintedCornerRadius(const QWidget* widget) {
  const QRect rect = widget->rect();
  return std::max(0, std::min({cornerRadius(widget), rect.width() / 2, rect.height() / 2}));
}

QColor toQColor(const core::Color& color) { return QColor(color.r, color.g, color.b, color.a); }

QColor surfaceColor(core::SurfaceColor surface) {
  const QPalette palette = QApplication::palette();
  return surface == core::SurfaceColor::secondary ? palette.color(QPalette::Base)
                                                  : palette.color(QPalette::Window);
}

}  // namespace shell
