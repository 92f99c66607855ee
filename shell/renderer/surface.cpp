#include "shell/renderer/surface.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace shell {
namespace {

// The outline of a widget's rounded corners: a child as large as the widget, kept above its
// siblings, that mouse events pass through and that paints only the rounded border.
class CornerOutlineView final : public QWidget {
 public:
  explicit CornerOutlineView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const int radius = paintedCornerRadius(parentWidget());
    if (radius <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(cornerOutlineColor(parentWidget()), 1.0));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = 0.5;  // half the pen: the whole border lies inside the clip
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                            radius - inset, radius - inset);
  }
};

// The pixels of a rectangle of `size` with rounded corners of `radius` (at most half its
// shorter side): those whose centre lies inside the rounded shape, the same in all four
// corners, so that a border drawn along the rounded path half a pixel inside the edge keeps
// its pixels.
QRegion roundedRegion(QSize size, int radius) {
  const int w = size.width();
  const int h = size.height();
  QRegion region(0, radius, w, h - 2 * radius);
  for (int row = 0; row < radius; ++row) {
    const double dy = radius - (row + 0.5);  // from the arc's centre to the pixel's centre
    const double dx = std::sqrt(std::max(0.0, double(radius) * radius - dy * dy));
    const int first = std::max(0, static_cast<int>(std::ceil(radius - dx - 0.5)));
    if (first * 2 >= w) continue;
    region += QRect(first, row, w - 2 * first, 1);
    region += QRect(first, h - 1 - row, w - 2 * first, 1);
  }
  return region;
}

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

  bool hasOutline() const { return m_outline != nullptr; }
  void setOutline(CornerOutline outline) {
    if ((outline == CornerOutline::shown) == hasOutline()) return;
    if (outline == CornerOutline::none) {
      delete m_outline;
      m_outline = nullptr;
      return;
    }
    m_outline = new CornerOutlineView(m_widget);
    m_outline->setGeometry(m_widget->rect());
    m_outline->show();
    m_outline->raise();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_widget) {
      switch (event->type()) {
        case QEvent::ChildAdded:
          if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
            child->installEventFilter(this);
            // A new child goes on top; the outline stays above it.
            if (m_outline != nullptr && child != m_outline) m_outline->raise();
          }
          update();
          break;
        case QEvent::Resize:
          if (m_outline != nullptr) m_outline->setGeometry(m_widget->rect());
          update();
          break;
        case QEvent::ChildRemoved:
          update();
          break;
        default:
          break;
      }
    } else if (event->type() == QEvent::ZOrderChange) {
      // A child raised over the outline (a scroll area raises its scroll bar at every
      // layout): the outline goes back on top.
      if (m_outline != nullptr && watched != m_outline) m_outline->raise();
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
      if (child == m_outline || child->isWindow() || child->isHidden()) continue;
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
    m_widget->setMask(roundedRegion(m_widget->size(), radius));
  }

  QWidget* m_widget;
  int m_radius = 0;
  CornerPainting m_painting = CornerPainting::masked;
  QWidget* m_outline = nullptr;  // a child of m_widget, present while the outline shows
};

CornerMask* cornerMaskOf(const QWidget* widget) {
  for (QObject* child : widget->children()) {
    if (auto* mask = dynamic_cast<CornerMask*>(child)) return mask;
  }
  return nullptr;
}

}  // namespace

void applyCornerRule(QWidget* widget, const core::BorderRadius& radius, CornerPainting painting,
                     CornerOutline outline) {
  const std::uint32_t largest = std::max({radius.tl, radius.tr, radius.bl, radius.br});
  CornerMask* mask = cornerMaskOf(widget);
  if (mask == nullptr) mask = new CornerMask(widget);
  mask->set(static_cast<int>(std::min<std::uint32_t>(largest, QWIDGETSIZE_MAX)), painting);
  mask->setOutline(outline);
}

void setCornerOutline(QWidget* widget, CornerOutline outline) {
  if (CornerMask* mask = cornerMaskOf(widget)) mask->setOutline(outline);
}

bool hasCornerOutline(const QWidget* widget) {
  const CornerMask* mask = cornerMaskOf(widget);
  return mask != nullptr && mask->hasOutline();
}

QColor cornerOutlineColor(const QWidget* widget) {
  return widget->palette().color(QPalette::Window).darker(140);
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
