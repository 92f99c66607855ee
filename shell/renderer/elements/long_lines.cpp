#include "shell/renderer/elements/long_lines.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace shell {
namespace {

// The block format property that marks a soft break, holding a number that no other soft break
// of the document has had. A block format, not the block's user state: undoing a deletion
// brings a removed block back with its format, so a soft break deleted and restored stays
// soft. The number tells a soft break from a line break that split its piece, which makes a
// block with the format of the block it split (see hardenSplitBreaks).
constexpr int kSoftBreakProperty = QTextFormat::UserProperty + 1;
// The dynamic property of the document that counts the soft breaks it has been given.
constexpr char kSoftBreakCount[] = "velmorantSoftBreaks";

// The number of `block`'s soft break; 0 when it has none.
qlonglong softBreakNumber(const QTextBlock& block) {
  return block.isValid() ? block.blockFormat().property(kSoftBreakProperty).toLongLong() : 0;
}

// A block format for a new soft break of `document`.
QTextBlockFormat newSoftBreak(QTextDocument& document) {
  const qlonglong number = document.property(kSoftBreakCount).toLongLong() + 1;
  document.setProperty(kSoftBreakCount, number);
  QTextBlockFormat format;
  format.setProperty(kSoftBreakProperty, number);
  return format;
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

bool isSoftBreak(const QTextBlock& block) { return softBreakNumber(block) != 0; }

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
      cursor.insertText(line.sliced(from, cut - from).toString());
      cursor.insertBlock(newSoftBreak(*cursor.document()));
      from = cut;
      made = true;
    }
    cursor.insertText(line.sliced(from).toString());
    if (end == text.size()) return made;
    cursor.insertBlock(hard);
    start = end + 1;
  }
}

bool hardenSplitBreaks(QTextDocument& document, int from, int to) {
  QTextBlock block = document.findBlock(from);
  qlonglong previous = softBreakNumber(block);  // as it was before this call
  QTextCursor cursor(&document);
  bool changed = false;
  for (block = block.next(); block.isValid() && block.position() <= to; block = block.next()) {
    const qlonglong number = softBreakNumber(block);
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
    if (position > from && !isSoftBreak(block)) text += QLatin1Char('\n');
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
