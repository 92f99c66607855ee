// "nativetext": a selectable label in plain-text format (never rich text, whatever the text
// holds) that wraps its lines and has no line limit. Qt wraps at word boundaries and breaks a
// word only when it is longer than the line.
#pragma once

#include "shell/renderer/element.h"

class QLabel;

namespace shell {

// The label widget of a "nativetext" element, with empty text.
QLabel* makeTextLabel();

class NativeTextElement final : public Element {
 public:
  std::string_view tag() const override { return "nativetext"; }
  // "value": the label's text.
  void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                      ElementCtx& ctx) const override;
  // "border_radius": the corner rule.
  void applyBorderRadiusAttribute(QWidget* view, std::string_view name, core::BorderRadius value,
                                  ElementCtx& ctx) const override;
};

}  // namespace shell
