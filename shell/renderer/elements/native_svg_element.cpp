/*
 * Implements the SVG element, which draws a QR code. setSvg parses the text once and keeps the
 * result, and each paint draws from that cached parse. The viewBox is scaled by one factor so it
 * fits the widget and is centred; its background square is filled and then each module.
 * NativeSvgElement forwards the "svg" attribute to the view.
 */
#include "shell/renderer/elements/native_svg_element.h"

#include <QPainter>
#include <algorithm>

namespace shell {

NativeSvgHostView::NativeSvgHostView(QWidget* parent) : QWidget(parent) {
  // The area outside the code's square stays transparent, so whatever is behind the widget shows
  // through.
  setAttribute(Qt::WA_TranslucentBackground);
}

void NativeSvgHostView::setSvg(const QString& svg) {
  m_svgString = svg;
  m_cachedDoc = parseQrSvg(svg);
  update();
}

void NativeSvgHostView::paintEvent(QPaintEvent*) {
  // A text that failed to parse leaves nothing to draw.
  if (!m_cachedDoc) return;
  const QRectF box = m_cachedDoc->viewBox;
  const double width = this->width();
  const double height = this->height();
  // One factor for both axes keeps the modules square. For example, a 2 x 2 box in 200 x 100 gives
  // min(100, 50) = 50, so dx = (200 - 100) / 2 = 50 and dy = 0.
  const double scale = std::min(width / box.width(), height / box.height());
  const double dx = (width - box.width() * scale) / 2;
  const double dy = (height - box.height() * scale) / 2;

  QPainter painter(this);
  painter.fillRect(QRectF(dx, dy, box.width() * scale, box.height() * scale),
                   m_cachedDoc->backgroundColor);
  // Moves the viewBox origin to the centred square, so a box that does not start at 0 0 still
  // fills that square.
  const double ox = dx - box.x() * scale;
  const double oy = dy - box.y() * scale;
  for (const QRectF& module : m_cachedDoc->modules) {
    painter.fillRect(QRectF(ox + module.x() * scale, oy + module.y() * scale,
                            module.width() * scale, module.height() * scale),
                     m_cachedDoc->foregroundColor);
  }
}

void NativeSvgElement::applyAttribute(QWidget* view, std::string_view name,
                                      const std::string& value, ElementCtx&) const {
  auto* svg = qobject_cast<NativeSvgHostView*>(view);
  if (svg == nullptr || name != "svg") return;
  svg->setSvg(QString::fromStdString(value));
}

}  // namespace shell
