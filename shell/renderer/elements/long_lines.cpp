#include "shell/renderer/elements/long_lines.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace shell {
namespace {

// The block format property that marks a soft break or a stand-in, holding a number that no
// other break of the document has had. A block format, not the block's user state: undoing a
// deletion brings a removed block back with its format, so a soft break deleted and restored
// stays soft. The number tells such a break from a line break that split its block, which
// makes a block with the format of the block it split (see hardenSplitBreaks).
constexpr int kBreakNumberProperty = QTextFormat::UserProperty + 1;
// The block format property of a stand-in: the character that its break stands for.
constexpr int kStandsForProperty = QTextFormat::UserProperty + 2;
// The dynamic property of the document that counts the breaks it has been given.
constexpr char kBreakCount[] = "velmorantBreaks";

// The number of `block`'s soft break or stand-in; 0 when it has none.
qlonglong breakNumber(const QTextBlock& block) {
  return block.isValid() ? block.blockFormat().property(kBreakNumberProperty).toLongLong() : 0;
}

// A block format for a new break of `document`: a soft break, or a stand-in for `standsFor`.
QTextBlockFormat newBreak(QTextDocument& document, QChar standsFor = {}) {
  const qlonglong number = document.property(kBreakCount).toLongLong() + 1;
  document.setProperty(kBreakCount, number);
  QTextBlockFormat format;
  format.setProperty(kBreakNumberProperty, number);
  if (!standsFor.isNull()) format.setProperty(kStandsForProperty, int{standsFor.unicode()});
  return format;
}

bool isFrameMark(QChar c) { return c == kBeginningOfFrame || c == kEndOfFrame; }

// Inserts `text` (holding no line break) at the cursor, each frame mark as a stand-in. Returns
// whether it made any.
bool insertHoldingFrameMarks(QTextCursor& cursor, QStringView text) {
  bool made = false;
  qsizetype from = 0;
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (!isFrameMark(text[at])) continue;
    cursor.insertText(text.sliced(from, at - from).toString());
    cursor.insertBlock(newBreak(*cursor.document(), text[at]));
    from = at + 1;
    made = true;
  }
  cursor.insertText(text.sliced(from).toString());
  return made;
}

// A cut point at or before `end` and after `start` that splits no character.
qsizetype safeCut(QStringView line, qsizetype start, qsizetype end) {
  for (qsizetype at = end; at > start + kPieceLength / 8 * 7; --at) {
    if (line[at - 1].isSpace()) return at;
  }
  qsizetype at = end;
  while (at > start + 1 && (line[at].isLowSurrogate() || line[at].isMark())) --at;
  return at;
}

}  // namespace

std::vector<qsizetype> pieceStarts(QStringView line) {
  std::vector<qsizetype> starts;
  if (line.size() <= kLongLine) return starts;
  qsizetype start = 0;
  while (line.size() - start > kPieceLength) {
    start = safeCut(line, start, start + kPieceLength);
    starts.push_back(start);
  }
  return starts;
}

bool hasLongLine(QStringView text) {
  qsizetype start = 0;
  while (true) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = text.size();
    if (end - start > kLongLine) return true;
    if (end == text.size()) return false;
    start = end + 1;
  }
}

bool holdsFrameMarks(QStringView text) {
  return std::any_of(text.begin(), text.end(), isFrameMark);
}

QChar standsFor(const QTextBlock& block) {
  return block.isValid() ? QChar(block.blockFormat().intProperty(kStandsForProperty)) : QChar();
}

bool isSoftBreak(const QTextBlock& block) {
  return breakNumber(block) != 0 && standsFor(block).isNull();
}

bool continuesLine(const QTextBlock& block) { return breakNumber(block) != 0; }

bool insertInPieces(QTextCursor& cursor, QStringView text) {
  const QTextBlockFormat hard;
  bool made = false;
  qsizetype start = 0;
  while (true) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = text.size();
    const QStringView line = text.sliced(start, end - start);
    qsizetype from = 0;
    for (const qsizetype cut : pieceStarts(line)) {
      insertHoldingFrameMarks(cursor, line.sliced(from, cut - from));
      cursor.insertBlock(newBreak(*cursor.document()));
      from = cut;
      made = true;
    }
    if (insertHoldingFrameMarks(cursor, line.sliced(from))) made = true;
    if (end == text.size()) return made;
    cursor.insertBlock(hard);
    start = end + 1;
  }
}

bool hardenSplitBreaks(QTextDocument& document, int from, int to) {
  QTextBlock block = document.findBlock(from);
  qlonglong previous = breakNumber(block);  // as it was before this call
  QTextCursor cursor(&document);
  bool changed = false;
  for (block = block.next(); block.isValid() && block.position() <= to; block = block.next()) {
    const qlonglong number = breakNumber(block);
    if (number != 0 && number == previous) {
      if (!changed) cursor.joinPreviousEditBlock();
      changed = true;
      cursor.setPosition(block.position());
      cursor.setBlockFormat(QTextBlockFormat());
    }
    previous = number;
  }
  if (changed) cursor.endEditBlock();
  return changed;
}

QString textOf(const QTextDocument& document, int from, int to) {
  QString text;
  text.reserve(std::max(0, to - from));
  for (QTextBlock block = document.findBlock(from); block.isValid(); block = block.next()) {
    const int position = block.position();
    if (position > to) break;
    if (position > from && !isSoftBreak(block)) {
      const QChar standIn = standsFor(block);
      text += standIn.isNull() ? QChar(u'\n') : standIn;
    }
    const int begin = std::max(from, position) - position;
    const int end = std::min(to, position + block.length() - 1) - position;
    if (end > begin) text += QStringView(block.text()).sliced(begin, end - begin);
  }
  return text;
}

qsizetype textPosition(const QTextDocument& document, int position) {
  const int last = document.findBlock(position).blockNumber();
  qsizetype soft = 0;
  for (QTextBlock block = document.begin().next(); block.isValid() && block.blockNumber() <= last;
       block = block.next()) {
    if (isSoftBreak(block)) ++soft;
  }
  return position - soft;
}

int documentPosition(const QTextDocument& document, qsizetype position) {
  qsizetype start = 0;  // text position of the block's start
  for (QTextBlock block = document.begin();; ) {
    const qsizetype length = block.length() - 1;
    const QTextBlock next = block.next();
    if (position <= start + length || !next.isValid()) {
      return block.position() + static_cast<int>(std::clamp<qsizetype>(position - start, 0, length));
    }
    start += length + (isSoftBreak(next) ? 0 : 1);
    block = next;
  }
}

}  // namespace shell
