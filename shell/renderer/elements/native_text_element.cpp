#include "shell/renderer/elements/native_text_element.h"

#include <QLabel>

#include "shell/renderer/surface.h"

namespace shell {

QLabel* makeTextLabel() {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

void NativeTextElement::applyAttribute(QWidget* view, std::string_view name,
                                       const std::string& value, ElementCtx&) const {
  auto* label = qobject_cast<QLabel*>(view);
  if (label == nullptr || name != "value") return;
  label->setText(QString::fromStdString(value));
}

void NativeTextElement::applyBorderRadiusAttribute(QWidget* view, std::string_view name,
                                                   core::BorderRadius value, ElementCtx&) const {
  if (qobject_cast<QLabel*>(view) == nullptr || name != "border_radius") return;
  applyCornerRule(view, value);
}

}  // namespace shell
