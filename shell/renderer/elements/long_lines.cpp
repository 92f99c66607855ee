#include "shell/renderer/elements/long_lines.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace shell {
namespace {

// The block format property that marks a soft break. A block format, not the block's user
// state: undoing a deletion brings a removed block back with its format, so a soft break
// deleted and restored stays soft.
constexpr int kSoftBreakProperty = QTextFormat::UserProperty + 1;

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

bool isSoftBreak(const QTextBlock& block) {
  return block.isValid() && block.blockFormat().boolProperty(kSoftBreakProperty);
}

bool insertInPieces(QTextCursor& cursor, QStringView text) {
  const QTextBlockFormat hard;
  QTextBlockFormat soft;
  soft.setProperty(kSoftBreakProperty, true);
  bool made = false;
  qsizetype start = 0;
  while (true) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = text.size();
    const QStringView line = text.sliced(start, end - start);
    qsizetype from = 0;
    for (const qsizetype cut : pieceStarts(line)) {
      cursor.insertText(line.sliced(from, cut - from).toString());
      cursor.insertBlock(soft);
      from = cut;
      made = true;
    }
    cursor.insertText(line.sliced(from).toString());
    if (end == text.size()) return made;
    cursor.insertBlock(hard);
    start = end + 1;
  }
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
