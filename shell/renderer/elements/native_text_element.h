// "nativetext": a selectable text in plain-text format (never rich text, whatever the text
// holds) that wraps its lines and has no line limit. Lines wrap at word boundaries, and a
// word longer than the line (a pairing code) breaks between characters, as the platform's
// text field does; Qt's word-wrapped label never breaks such a word and cuts it off at its
// edge. Like a label, the text is centred vertically in its frame when it is shorter.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include "shell/renderer/element.h"

namespace shell {

class NativeTextView final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit NativeTextView(QWidget* parent = nullptr);

  // The text exactly as given (the editor's own form turns some spaces and separators).
  void setText(const QString& text);
  QString text() const { return m_text; }

  // The text of each line as laid out for the current width, in order.
  QStringList lines() const;
  // The height of the laid-out lines.
  int linesHeight() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void centreVertically();

  QString m_text;
};

// The widget of a "nativetext" element, with empty text.
NativeTextView* makeTextView();

class NativeTextElement final : public Element {
 public:
  std::string_view tag() const override { return "nativetext"; }
  // "value": the text.
  void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                      ElementCtx& ctx) const override;
  // "border_radius": the corner rule.
  void applyBorderRadiusAttribute(QWidget* view, std::string_view name, core::BorderRadius value,
                                  ElementCtx& ctx) const override;
};

}  // namespace shell
