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
  painter.fillRect(rect(), *m_background);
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
  if (name == "border_radius") applyCornerRule(view, value);
}

}  // namespace shell
