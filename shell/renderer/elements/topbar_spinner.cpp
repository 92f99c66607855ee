#include "shell/renderer/elements/topbar_spinner.h"

#include <QPainter>
#include <QPen>

namespace shell {

TopbarSpinner::TopbarSpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
  setFixedSize(kSize, kSize);
  m_timer->setInterval(kStepMs);
  connect(m_timer, &QTimer::timeout, this, &TopbarSpinner::advance);
}

void TopbarSpinner::advance() {
  m_step = (m_step + 1) % kSpokes;
  update();
}

void TopbarSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_timer->start();
}

void TopbarSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_timer->stop();
}

void TopbarSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  const double outer = std::min(width(), height()) / 2.0 - 1;
  const double inner = outer * 0.45;
  QColor colour = palette().color(QPalette::WindowText);
  QPen pen;
  pen.setWidthF(outer * 0.22);
  pen.setCapStyle(Qt::RoundCap);
  for (int spoke = 0; spoke < kSpokes; ++spoke) {
    // The spoke of this step is opaque; those behind it fade, the one after it the faintest.
    const int behind = (m_step - spoke + kSpokes) % kSpokes;
    colour.setAlphaF(1.0 - 0.8 * behind / (kSpokes - 1));
    pen.setColor(colour);
    painter.setPen(pen);
    painter.save();
    painter.rotate(360.0 * spoke / kSpokes);
    painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
    painter.restore();
  }
}

}  // namespace shell
