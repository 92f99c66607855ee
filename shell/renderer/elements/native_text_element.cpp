/*
 * Shows a read-only, mouse-selectable block of plain text that wraps to its width and stays
 * vertically centred through a top viewport margin, and applies element attributes to it.
 * NativeTextView recentres whenever its text, its size or its document's laid-out size changes,
 * and reads the wrapped layout back through lines and linesHeight. NativeTextElement passes only
 * the "value" and "border_radius" attributes on to views of this type and ignores all others.
 */
#include "shell/renderer/elements/native_text_element.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

#include "shell/renderer/surface.h"

namespace shell {

NativeTextView::NativeTextView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setFocusPolicy(Qt::ClickFocus);  // as a selectable label: never reached by Tab
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document()->setDocumentMargin(0);
  // No background of its own: the text shows on whatever lies beneath, as a label's does.
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  // A relayout, such as after a width or font change, alters the document size, so recentring
  // follows even without a resize event.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          &NativeTextView::centreVertically);
}

void NativeTextView::setText(const QString& text) {
  // An unchanged value returns early, so re-applying it leaves the document and any selection as
  // they are.
  if (text == m_text) return;
  m_text = text;
  setPlainText(text);
  centreVertically();
}

// Yields one string per wrapped visual line rather than per paragraph: a block wrapped into three
// lines gives three entries, and a block with no layout gives none.
QStringList NativeTextView::lines() const {
  QStringList out;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; layout != nullptr && i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      out << block.text().mid(line.textStart(), line.textLength());
    }
  }
  return out;
}

// Block heights are summed and rounded up, e.g. two blocks of 15.4 give 30.8 and return 31.
int NativeTextView::linesHeight() const {
  qreal height = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    height += blockBoundingRect(block).height();
  }
  return qCeil(height);
}

void NativeTextView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  centreVertically();
}

// The lines are laid out for the viewport's width, which the top margin does not change.
void NativeTextView::centreVertically() {
  // Half the spare height is used, clamped at 0 so text taller than the view starts at the top;
  // for example, height 100 and linesHeight 31 give top 34.
  const int top = std::max(0, (height() - linesHeight()) / 2);
  // The margin is set only when it differs, so the update this causes settles instead of
  // recurring.
  if (top != viewportMargins().top()) setViewportMargins(0, top, 0, 0);
}

NativeTextView* makeTextView() { return new NativeTextView; }

void NativeTextElement::applyAttribute(QWidget* view, std::string_view name,
                                       const std::string& value, ElementCtx&) const {
  auto* text = qobject_cast<NativeTextView*>(view);
  // Views of another type and any other attribute name are ignored.
  if (text == nullptr || name != "value") return;
  text->setText(QString::fromStdString(value));
}

void NativeTextElement::applyBorderRadiusAttribute(QWidget* view, std::string_view name,
                                                   core::BorderRadius value, ElementCtx&) const {
  // Only this view type and the "border_radius" name reach the corner rule.
  if (qobject_cast<NativeTextView*>(view) == nullptr || name != "border_radius") return;
  applyCornerRule(view, value);
}

}  // namespace shell
