// Long lines of a text area, held in pieces. Qt lays out a line of the editor (a block) whole,
// and again after every edit in it: a line of a megabyte (a pasted log line, minified JSON, a
// Base64 blob) took tens of seconds to show and as long again after each key. The text area
// therefore holds a line longer than kLongLine in pieces of at most kPieceLength UTF-16 units,
// each piece after the first a block of its own marked as continuing the line before it (a soft
// break). The editor wraps each piece at its width as it wraps any line; the text that the text
// area sends and compares never contains a soft break. Lines up to kLongLine, which is every
// line of a note typed by hand, stay one block and wrap exactly as before.
//
// A document cannot hold the characters U+FDD0 and U+FDD1 (it marks frames with them, and its
// insertText makes a block of each): a text that has them, in a long line or not, is held the
// same way, each such character a block of its own marked as standing for it (a stand-in). A
// stand-in's block continues the line before it, as a soft break's does, but its break is
// that character of the text.
//
// Positions: "document" positions count a soft break as one character, as the editor does;
// "text" positions count the text as sent. Both are in UTF-16 code units.
#pragma once

#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <vector>

class QTextCursor;
class QTextDocument;

namespace shell {

inline constexpr qsizetype kLongLine = 8192;
inline constexpr qsizetype kPieceLength = 1024;
inline constexpr QChar kBeginningOfFrame = u'\uFDD0';
inline constexpr QChar kEndOfFrame = u'\uFDD1';

// Where `line` (holding no line break) is cut: the start of each piece after the first; empty
// when the line is not longer than kLongLine. A cut goes after the last space within the last
// eighth of a piece where there is one, and never inside a surrogate pair nor before a
// combining mark.
std::vector<qsizetype> pieceStarts(QStringView line);

// Whether any line of `text` (lines separated by LF) is longer than kLongLine.
bool hasLongLine(QStringView text);

// Whether `text` holds U+FDD0 or U+FDD1, which only stand-ins hold.
bool holdsFrameMarks(QStringView text);

// Whether `block` continues the line of the block before it with nothing between them.
bool isSoftBreak(const QTextBlock& block);
// Whether `block` continues the line of the block before it: a soft break or a stand-in.
bool continuesLine(const QTextBlock& block);
// The character that `block`'s break stands for, if it is a stand-in; else null.
QChar standsFor(const QTextBlock& block);

// Inserts `text` (lines separated by LF) at the cursor in the current edit block: each line
// break as a block of its own that is no soft break, whatever block the cursor is in, each long
// line in pieces and each U+FDD0 and U+FDD1 as a stand-in. Returns whether it made any soft
// break or stand-in.
bool insertInPieces(QTextCursor& cursor, QStringView text);

// Makes a line break of each block in the document range [from, to] that a line break
// splitting a block made: such a block carries the soft break or stand-in of the block it
// split. Editors,
// input methods and any cursor's insertText split a block that way, so this runs after every
// change of the document that is not a piece insertion; the blocks are changed in the undo step
// of that change. Returns whether any block changed.
bool hardenSplitBreaks(QTextDocument& document, int from, int to);

// The text between the document positions `from` and `to` as sent: block separators become LF,
// soft breaks nothing and stand-ins their characters.
QString textOf(const QTextDocument& document, int from, int to);
// The text position of the document position `position`, and the other way round (a text
// position where a soft break stands maps to the end of the piece before it).
qsizetype textPosition(const QTextDocument& document, int position);
int documentPosition(const QTextDocument& document, qsizetype position);

}  // namespace shell
