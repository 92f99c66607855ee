// Keys in a line held in pieces (long_lines.h): moving, selecting and deleting by characters,
// words and lines as in the same line held in one block. The editor's own moves treat the break
// between two pieces as a character and as the end of a word and of a line; these functions
// tell when a move has to go on past such a break, and take it there. Positions are document
// positions.
#pragma once

#include <QTextCursor>

class QTextDocument;

namespace shell {

enum class Stride { characters, words };

// Whether a move by `stride` that went from `from` to `to` has to be made again from `to`: it
// passed nothing but breaks, or, by words, it stopped at a break inside the run of characters
// (a word, punctuation, spaces) that it was passing, where the line held whole has no stop.
bool movesOnAcrossBreak(const QTextDocument& document, int from, int to, Stride stride);

// `cursor.movePosition(operation, mode)`, made again while movesOnAcrossBreak says so.
void moveOverBreaks(QTextCursor& cursor, QTextCursor::MoveOperation operation,
                    QTextCursor::MoveMode mode, Stride stride);

// The end of the line that `position` is in: the end of its last piece.
int endOfLine(const QTextDocument& document, int position);

}  // namespace shell
