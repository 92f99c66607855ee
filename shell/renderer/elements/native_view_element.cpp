#include "shell/renderer/elements/native_view_element.h"

#include <QPainter>

#include "shell/renderer/surface.h"

namespace shell {

NativeView::NativeView(QWidget* parent) : QWidget(parent) {}

void NativeView::setBackground(QColor color) {
  m_background = color;
  update();
}

void NativeView::paintEvent(QPaintEvent*) {
  if (!m_background) return;
  QPainter painter(this);
  const int radius = paintedCornerRadius(this);
  if (radius <= 0) {
    painter.fillRect(rect(), *m_background);
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(*m_background);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void NativeViewElement::applyColorAttribute(QWidget* view, std::string_view name,
                                            core::Color value, ElementCtx&) const {
  auto* native = qobject_cast<NativeView*>(view);
  if (native == nullptr || name != "background_color") return;
  native->setBackground(toQColor(value));
}

void NativeViewElement::applySurfaceColorAttribute(QWidget* view, std::string_view name,
                                                   core::SurfaceColor value, ElementCtx&) const {
  auto* native = qobject_cast<NativeView*>(view);
  if (native == nullptr || name != "background_surface") return;
  native->setBackground(surfaceColor(value));
}

void NativeViewElement::applyBorderRadiusAttribute(QWidget* view, std::string_view name,
                                                   core::BorderRadius value, ElementCtx&) const {
  if (name != "border_radius") return;
  // A native view paints its own rounded background; any other widget is rounded by the mask.
  applyCornerRule(view, value,
                  qobject_cast<NativeView*>(view) != nullptr ? CornerPainting::painted
                                                             : CornerPainting::masked);
}

}  // namespace shell
