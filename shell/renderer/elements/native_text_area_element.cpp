#include "shell/renderer/elements/native_text_area_element.h"

#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "shell/renderer/surface.h"
#include "shell/renderer/unicode_text.h"
#include "shell/shell_event_sink.h"

namespace shell {
namespace {

// `text` as the editor would hold it: every line break a LF.
QString editorForm(QString text) {
  if (text.contains(QLatin1Char('\r'))) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  }
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

}  // namespace

NativeTextAreaInputHandler::NativeTextAreaInputHandler(core::ElementId elementId,
                                                       ShellEventSink& sink, QObject* parent)
    : QObject(parent), m_elementId(elementId), m_sink(sink) {}

void NativeTextAreaInputHandler::report(const std::string& text, std::uint64_t sequence) {
  m_sink.sendEvent(core::ShellEvent::Input{m_elementId, text, sequence});
}

NativeTextAreaView::NativeTextAreaView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scrollBarTopGap = new QWidget;
  m_scrollBarBottomGap = new QWidget;
  for (QWidget* gap : {m_scrollBarTopGap, m_scrollBarBottomGap}) {
    // The corner beside the scroll bar shows the text's background, as with no scroll bar.
    gap->setBackgroundRole(QPalette::Base);
    gap->setAutoFillBackground(true);
  }
  addScrollBarWidget(m_scrollBarTopGap, Qt::AlignTop);
  addScrollBarWidget(m_scrollBarBottomGap, Qt::AlignBottom);
  fitScrollBarToCorners();

  connect(document(), &QTextDocument::contentsChange, this,
          &NativeTextAreaView::onContentsChange);
}

QString NativeTextAreaView::editorText() const {
  QString text = document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

void NativeTextAreaView::setPlaceholder(const QString& placeholder) {
  if (placeholder == m_placeholder) return;
  m_placeholder = placeholder;
  viewport()->update();
}

void NativeTextAreaView::paintEvent(QPaintEvent* event) {
  if (isPlaceholderShown() && !m_placeholder.isEmpty()) {
    // Read at every paint, so that a palette change (a theme) is followed.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = static_cast<int>(document()->documentMargin());
    const int besideCaret = cursorWidth() + 1;
    const QRect box = viewport()->rect().adjusted(margin + besideCaret, margin, -margin, 0);
    painter.drawText(box, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, m_placeholder);
  }
  // The text and the caret over it.
  QPlainTextEdit::paintEvent(event);
}

void NativeTextAreaView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  fitScrollBarToCorners();
}

void NativeTextAreaView::fitScrollBarToCorners() {
  // The scroll bar's column starts inside the frame; each corner's arc reaches the straight
  // border `radius` pixels from the edge.
  const int gap = std::max(0, paintedCornerRadius(this) - frameWidth());
  m_scrollBarTopGap->setFixedHeight(gap);
  m_scrollBarBottomGap->setFixedHeight(gap);
  const int room = contentsRect().height() - 2 * gap;
  const Qt::ScrollBarPolicy policy = room >= verticalScrollBar()->sizeHint().height()
                                         ? Qt::ScrollBarAsNeeded
                                         : Qt::ScrollBarAlwaysOff;
  if (policy != verticalScrollBarPolicy()) setVerticalScrollBarPolicy(policy);
}

void NativeTextAreaView::applyValue(const std::string& value, std::uint64_t inputSequence) {
  if (inputSequence < m_sentInputs) return;
  if (value == m_textUtf8) return;
  const QString incoming = editorForm(QString::fromStdString(value));
  if (canonicallyEqual(incoming, m_text)) return;

  const QTextCursor cursor = textCursor();
  const qsizetype location = cursor.selectionStart();
  const qsizetype length = cursor.selectionEnd() - location;

  m_isProgrammaticUpdate = true;
  setPlainText(incoming);
  m_isProgrammaticUpdate = false;
  m_text = editorText();
  m_textUtf8 = m_text.toStdString();

  const qsizetype size = m_text.size();
  const qsizetype start = std::min(location, size);
  const qsizetype end = start + std::min(length, std::max<qsizetype>(size - location, 0));
  QTextCursor restored(document());
  restored.setPosition(static_cast<int>(start));
  restored.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
  setTextCursor(restored);
  viewport()->update();  // the placeholder
}

void NativeTextAreaView::onContentsChange(int, int charsRemoved, int charsAdded) {
  if (m_isProgrammaticUpdate || (charsRemoved == 0 && charsAdded == 0)) return;
  QString text = editorText();
  if (text == m_text) return;  // formatting only
  m_text = std::move(text);
  m_textUtf8 = m_text.toStdString();
  viewport()->update();  // the placeholder
  if (m_inputHandler == nullptr) return;
  m_inputHandler->report(m_textUtf8, ++m_sentInputs);
}

void NativeTextAreaView::setInputHandler(NativeTextAreaInputHandler* handler) {
  delete m_inputHandler;
  m_inputHandler = handler;
}

void NativeTextAreaView::setSurface(const QColor& color) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, color);
  palette.setColor(QPalette::Window, color);
  setPalette(palette);
  viewport()->setAutoFillBackground(true);
}

void NativeTextAreaElement::applyAttribute(QWidget* view, std::string_view name,
                                           const std::string& value, ElementCtx&) const {
  auto* area = qobject_cast<NativeTextAreaView*>(view);
  if (area == nullptr) return;
  if (name == "placeholder") {
    area->setPlaceholder(QString::fromStdString(value));
  } else if (name == "value") {
    // A "value" by another command than the text area's own carries no input sequence.
    area->applyValue(value);
  }
}

void NativeTextAreaElement::applyTextAreaValue(QWidget* view, const core::TextAreaValue& value,
                                               ElementCtx&) const {
  if (auto* area = qobject_cast<NativeTextAreaView*>(view)) {
    area->applyValue(value.text, value.inputSequence);
  }
}

void NativeTextAreaElement::applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                                               ElementCtx&) const {
  auto* area = qobject_cast<NativeTextAreaView*>(view);
  if (area == nullptr || name != "read_only") return;
  area->setReadOnly(value);
}

void NativeTextAreaElement::applySurfaceColorAttribute(QWidget* view, std::string_view name,
                                                       core::SurfaceColor value,
                                                       ElementCtx&) const {
  auto* area = qobject_cast<NativeTextAreaView*>(view);
  if (area == nullptr || name != "background_surface") return;
  area->setSurface(surfaceColor(value));
}

void NativeTextAreaElement::applyBorderRadiusAttribute(QWidget* view, std::string_view name,
                                                       core::BorderRadius value,
                                                       ElementCtx&) const {
  if (qobject_cast<NativeTextAreaView*>(view) == nullptr || name != "border_radius") return;
  // The editor's frame follows the rounded corners.
  applyCornerRule(view, value, CornerPainting::masked, CornerOutline::shown);
  static_cast<NativeTextAreaView*>(view)->fitScrollBarToCorners();
}

void NativeTextAreaElement::wireEventListener(QWidget* view, core::ElementId id,
                                              core::EventKind kind, ElementCtx& ctx) const {
  auto* area = qobject_cast<NativeTextAreaView*>(view);
  if (area == nullptr || kind != core::EventKind::input) return;
  area->setInputHandler(new NativeTextAreaInputHandler(id, ctx.eventSink(), area));
}

void NativeTextAreaElement::unwireEventListener(QWidget* view, core::ElementId,
                                                core::EventKind kind, ElementCtx&) const {
  auto* area = qobject_cast<NativeTextAreaView*>(view);
  if (area == nullptr || kind != core::EventKind::input) return;
  area->setInputHandler(nullptr);
}

}  // namespace shell
