#include "shell/renderer/elements/long_line_keys.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <utility>

#include "shell/renderer/elements/long_lines.h"

namespace shell {
namespace {

int endOf(const QTextBlock& block) { return block.position() + block.length() - 1; }

// Whether the text between `from` and `to` is nothing but breaks.
bool onlyBreaksBetween(const QTextDocument& document, int from, int to) {
  if (from > to) std::swap(from, to);
  QTextBlock block = document.findBlock(from);
  if (from != endOf(block)) return false;
  for (block = block.next(); isSoftBreak(block); block = block.next()) {
    if (to == block.position()) return true;
    if (block.length() > 1 || to < block.position()) return false;
  }
  return false;
}

// The whole character before `position` in its line, breaks skipped; empty at the line's start.
QString characterBefore(const QTextDocument& document, int position) {
  QTextBlock block = document.findBlock(position);
  int offset = position - block.position();
  while (offset == 0) {
    if (!isSoftBreak(block)) return {};
    block = block.previous();
    offset = block.length() - 1;
  }
  const QString text = block.text();
  const int start =
      offset >= 2 && text[offset - 1].isLowSurrogate() && text[offset - 2].isHighSurrogate()
          ? offset - 2
          : offset - 1;
  return text.mid(start, offset - start);
}

// The whole character after `position` in its line, breaks skipped; empty at the line's end.
QString characterAfter(const QTextDocument& document, int position) {
  QTextBlock block = document.findBlock(position);
  int offset = position - block.position();
  while (offset == block.length() - 1) {
    block = block.next();
    if (!isSoftBreak(block)) return {};
    offset = 0;
  }
  const QString text = block.text();
  const bool pair = text[offset].isHighSurrogate() && offset + 1 < text.size() &&
                    text[offset + 1].isLowSurrogate();
  const int length = pair ? 2 : 1;
  return text.mid(offset, length);
}

// Whether a move by words over `before` then `after` (forwards) or the other way passes the
// place between them without stopping, by the editor's own word rules.
bool wordMovePasses(const QString& before, const QString& after, bool forwards) {
  const QTextLayout layout(before + after);
  const int length = static_cast<int>(before.size() + after.size());
  return forwards ? layout.nextCursorPosition(0, QTextLayout::SkipWords) == length
                  : layout.previousCursorPosition(length, QTextLayout::SkipWords) == 0;
}

}  // namespace

bool movesOnAcrossBreak(const QTextDocument& document, int from, int to, Stride stride) {
  if (from == to) return false;
  if (onlyBreaksBetween(document, from, to)) return true;
  if (stride == Stride::characters) return false;
  const bool forwards = to > from;
  const QTextBlock block = document.findBlock(to);
  const bool atBreak = forwards ? to == endOf(block) && isSoftBreak(block.next())
                                : to == block.position() && isSoftBreak(block);
  if (!atBreak) return false;
  const QString before = characterBefore(document, to);
  const QString after = characterAfter(document, to);
  return !before.isEmpty() && !after.isEmpty() && wordMovePasses(before, after, forwards);
}

void moveOverBreaks(QTextCursor& cursor, QTextCursor::MoveOperation operation,
                    QTextCursor::MoveMode mode, Stride stride) {
  int from = cursor.position();
  while (cursor.movePosition(operation, mode)) {
    const int to = cursor.position();
    if (!movesOnAcrossBreak(*cursor.document(), from, to, stride)) return;
    from = to;
  }
}

int endOfLine(const QTextDocument& document, int position) {
  QTextBlock block = document.findBlock(position);
  while (continuesLine(block.next())) block = block.next();
  return endOf(block);
}

}  // namespace shell
