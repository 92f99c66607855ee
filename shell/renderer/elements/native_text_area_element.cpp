#include "shell/renderer/elements/native_text_area_element.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <optional>

#include "shell/renderer/elements/long_line_keys.h"
#include "shell/renderer/elements/long_lines.h"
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

// The stride of a key that moves or selects by characters or words.
std::optional<Stride> moveStride(const QKeyEvent* event) {
  using K = QKeySequence;
  for (const K::StandardKey key : {K::MoveToNextChar, K::MoveToPreviousChar, K::SelectNextChar,
                                   K::SelectPreviousChar}) {
    if (event->matches(key)) return Stride::characters;
  }
  for (const K::StandardKey key : {K::MoveToNextWord, K::MoveToPreviousWord, K::SelectNextWord,
                                   K::SelectPreviousWord}) {
    if (event->matches(key)) return Stride::words;
  }
  return std::nullopt;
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
  if (m_inPieces) return textOf(*document(), 0, document()->characterCount() - 1);
  QString text = document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

void NativeTextAreaView::replaceText(const QString& text) {
  if (!hasLongLine(text) && !holdsFrameMarks(text)) {
    m_inPieces = false;
    setPlainText(text);
    return;
  }
  setPlainText(QString());
  // Built in one edit outside the undo history, as setPlainText builds its text.
  QTextDocument* doc = document();
  doc->setUndoRedoEnabled(false);
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  m_inPieces = insertInPieces(cursor, text);
  cursor.endEditBlock();
  doc->setUndoRedoEnabled(true);
}

void NativeTextAreaView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::InsertLineSeparator)) {
    // The line break that Return makes: the editor's own is a line separator, which the user
    // sees as a line break and the text holds as another character.
    QKeyEvent newLine(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                      event->text(), event->isAutoRepeat(), event->count());
    keyPressEvent(&newLine);
    event->setAccepted(newLine.isAccepted());
    return;
  }
  if (!m_inPieces) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  // Keys act on the text as if the line were whole. Backspace and Delete take the character
  // beside the caret in the text, never a soft break (which would change nothing in the text).
  QTextCursor cursor = textCursor();
  if (!cursor.hasSelection() && !isReadOnly()) {
    const bool backspace = event->key() == Qt::Key_Backspace &&
                           (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
    bool moved = false;
    while (backspace && cursor.atBlockStart() && cursor.blockNumber() > 0 &&
           isSoftBreak(cursor.block())) {
      moved = cursor.movePosition(QTextCursor::PreviousCharacter);
    }
    while (event->matches(QKeySequence::Delete) && cursor.atBlockEnd() &&
           isSoftBreak(cursor.block().next())) {
      moved = cursor.movePosition(QTextCursor::NextCharacter);
    }
    if (moved) setTextCursor(cursor);
  }
  if (!isReadOnly() && deleteOverBreaks(event)) return;
  const std::optional<Stride> stride = moveStride(event);
  int from = textCursor().position();
  QPlainTextEdit::keyPressEvent(event);
  // The editor's own move (with its selection and scrolling), made again while it stops at a
  // break that the line held whole lacks.
  while (stride) {
    const int to = textCursor().position();
    if (!movesOnAcrossBreak(*document(), from, to, *stride)) break;
    from = to;
    QPlainTextEdit::keyPressEvent(event);
  }
}

bool NativeTextAreaView::deleteOverBreaks(QKeyEvent* event) {
  QTextCursor cursor = textCursor();
  const bool wordBefore = event->matches(QKeySequence::DeleteStartOfWord);
  if (wordBefore || event->matches(QKeySequence::DeleteEndOfWord)) {
    // As the editor does: a selection goes, else the word.
    if (!cursor.hasSelection()) {
      moveOverBreaks(cursor, wordBefore ? QTextCursor::PreviousWord : QTextCursor::NextWord,
                     QTextCursor::KeepAnchor, Stride::words);
    }
  } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
    cursor.setPosition(endOfLine(*document(), cursor.position()), QTextCursor::KeepAnchor);
  } else {
    return false;
  }
  cursor.removeSelectedText();
  setTextCursor(cursor);
  ensureCursorVisible();
  event->accept();
  return true;
}

QMimeData* NativeTextAreaView::createMimeDataFromSelection() const {
  // The characters as the text holds them: the editor's own copy would turn a no-break space
  // into a space and a line separator into a line feed.
  const QTextCursor cursor = textCursor();
  auto* data = new QMimeData;
  data->setText(textOf(*document(), cursor.selectionStart(), cursor.selectionEnd()));
  return data;
}

void NativeTextAreaView::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly() || source == nullptr || !source->hasText()) return;
  const QString text = editorForm(plainTextOf(*source));
  // Inserted as one edit, so that one undo takes it back.
  QTextCursor cursor = textCursor();
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  if (insertInPieces(cursor, text)) m_inPieces = true;
  cursor.endEditBlock();
  setTextCursor(cursor);
  ensureCursorVisible();
}

void NativeTextAreaView::inputMethodEvent(QInputMethodEvent* event) {
  if (isReadOnly() || !holdsFrameMarks(event->commitString())) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // The editor would make a line break of each frame mark: the commit goes in as a paste
  // does, in place of the text it replaces, and the editor takes the rest of the event.
  QTextCursor cursor = textCursor();
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  if (event->replacementLength() > 0) {
    cursor.setPosition(cursor.position() + event->replacementStart());
    cursor.setPosition(cursor.position() + event->replacementLength(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  if (insertInPieces(cursor, editorForm(event->commitString()))) m_inPieces = true;
  cursor.endEditBlock();
  setTextCursor(cursor);
  QInputMethodEvent rest(event->preeditString(), event->attributes());
  QPlainTextEdit::inputMethodEvent(&rest);
  event->setAccepted(rest.isAccepted());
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
  const QString incoming = editorForm(fromUtf8Exactly(value));
  if (canonicallyEqual(incoming, m_text)) return;

  const QTextCursor cursor = textCursor();
  const auto position = [&](int at) { return m_inPieces ? textPosition(*document(), at) : at; };
  const qsizetype location = position(cursor.selectionStart());
  const qsizetype length = position(cursor.selectionEnd()) - location;

  m_isProgrammaticUpdate = true;
  replaceText(incoming);
  m_isProgrammaticUpdate = false;
  m_text = editorText();
  m_textUtf8 = m_text.toStdString();

  const qsizetype size = m_text.size();
  const qsizetype start = std::min(location, size);
  const qsizetype end = start + std::min(length, std::max<qsizetype>(size - location, 0));
  const auto at = [&](qsizetype text) {
    return m_inPieces ? documentPosition(*document(), text) : static_cast<int>(text);
  };
  QTextCursor restored(document());
  restored.setPosition(at(start));
  restored.setPosition(at(end), QTextCursor::KeepAnchor);
  setTextCursor(restored);
  viewport()->update();  // the placeholder
}

void NativeTextAreaView::onContentsChange(int position, int charsRemoved, int charsAdded) {
  if (m_isProgrammaticUpdate || (charsRemoved == 0 && charsAdded == 0)) return;
  // However it came (a key, an input method, a cursor of an accessibility tool), a line break
  // that split a piece starts a line; left soft, the screen would show a line the text lacks.
  if (m_inPieces) hardenSplitBreaks(*document(), position, position + charsAdded);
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
