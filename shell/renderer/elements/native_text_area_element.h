// "nativetextarea": a multi-line plain-text editor with a placeholder. Each edit by the user
// is reported as the shell event `input` with the whole text and its sequence number while an
// input listener is wired; the core's "value" updates replace the text without echoing an
// `input`, keep the selection as far as the new length allows, and never undo newer typing.
//
// Echoes: the core's batches are applied on the main queue after the events that led to them,
// so while keys arrive faster than batches are applied, the values that come are older than
// the text on screen. Each value carries the sequence of the last `input` of this text area
// that the core had handled when it made the value; a value that has not seen every `input`
// sent is dropped, since the core takes those inputs after it and its value for them follows.
// That holds for echoes of typing and for the core's own changes made in between alike: the
// newer typing replaces such a change in the core too. The memory for this is one counter.
//
// Scroll bar: shown while the text overflows, and only along the straight part of the right
// border, between the rounded corners, so that it never covers the border's arcs. A text area
// too short to hold a usable scroll bar there (the one-line code field) has none; its text
// still scrolls with the caret and the wheel.
//
// Text as the editor holds it: Qt keeps lines in blocks, so a CR, a CR LF pair and U+2029
// in a value become LF; every other character stays as it is, in the text, in what is copied
// and in what is pasted (non-breaking spaces, U+2028, a leading byte-order mark, and U+FDD0
// and U+FDD1, held as stand-ins). Shift+Return makes the line break that Return makes.
// Selections are counted in UTF-16 code units. A line longer than kLongLine, from a value or a
// paste, is held in pieces (long_lines.h); keys, copying and undoing treat the breaks between
// pieces as the nothing they are in the text.
#pragma once

#include <QPlainTextEdit>
#include <cstdint>
#include <string>

#include "core/boundary/render_command.h"
#include "shell/renderer/element.h"

namespace shell {

class ShellEventSink;

// Sends `input` for one element id. Owned by its text area; replaced on every wiring.
class NativeTextAreaInputHandler final : public QObject {
  Q_OBJECT

 public:
  NativeTextAreaInputHandler(core::ElementId elementId, ShellEventSink& sink, QObject* parent);
  core::ElementId elementId() const { return m_elementId; }
  void report(const std::string& text, std::uint64_t sequence);

 private:
  core::ElementId m_elementId;
  ShellEventSink& m_sink;
};

class NativeTextAreaView final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit NativeTextAreaView(QWidget* parent = nullptr);

  // The placeholder is drawn in the palette's placeholder colour, as Qt's own editors draw
  // theirs, beneath the caret and starting just right of it, so that the caret never covers
  // its first letter.
  void setPlaceholder(const QString& placeholder);
  QString placeholder() const { return m_placeholder; }
  // The placeholder shows exactly while the text is empty, listener or not.
  bool isPlaceholderShown() const { return m_text.isEmpty(); }

  // The core's "value" (UTF-8) made after it had handled this text area's `input` number
  // `inputSequence` (0: none). Dropped when the core had not yet handled every `input` sent
  // (see the top of this file) or when it equals the current text (canonically equivalent
  // forms count as equal). Otherwise the text is replaced and the selection is kept at its
  // start, cut at the new end.
  void applyValue(const std::string& value, std::uint64_t inputSequence = 0);
  // The current text as UTF-8, as `input` sends it.
  const std::string& textUtf8() const { return m_textUtf8; }
  // How many `input` events this text area has sent: the sequence of the latest.
  std::uint64_t sentInputs() const { return m_sentInputs; }

  NativeTextAreaInputHandler* inputHandler() const { return m_inputHandler; }
  void setInputHandler(NativeTextAreaInputHandler* handler);  // replaces (and frees) the old one

  void setSurface(const QColor& color);

  // Places the scroll bar between the corners of the current corner rule and shows it only
  // where it is usable (see the top of this file). Runs on every resize; the element calls it
  // when the corner radius changes.
  void fitScrollBarToCorners();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void onContentsChange(int position, int charsRemoved, int charsAdded);
  // In a line held in pieces: a word or line delete over the breaks; false for other keys.
  bool deleteOverBreaks(QKeyEvent* event);
  QString editorText() const;
  // The whole text as `value`, with long lines in pieces.
  void replaceText(const QString& text);

  QString m_placeholder;
  NativeTextAreaInputHandler* m_inputHandler = nullptr;
  bool m_isProgrammaticUpdate = false;
  QString m_text;          // the editor's text as last seen
  std::string m_textUtf8;  // the same as UTF-8
  std::uint64_t m_sentInputs = 0;
  // The document may hold soft breaks or stand-ins (long_lines.h): a long line, U+FDD0 or
  // U+FDD1 came with the last value or with an edit since.
  bool m_inPieces = false;
  // Empty room above and below the scroll bar, beside the rounded corners; owned by the
  // scroll bar's area.
  QWidget* m_scrollBarTopGap;
  QWidget* m_scrollBarBottomGap;
};

class NativeTextAreaElement final : public Element {
 public:
  std::string_view tag() const override { return "nativetextarea"; }
  // "placeholder", and "value" without an input sequence (see applyValue).
  void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                      ElementCtx& ctx) const override;
  // "value", with the sequence of the latest `input` the core had handled.
  void applyTextAreaValue(QWidget* view, const core::TextAreaValue& value,
                          ElementCtx& ctx) const override;
  // "read_only": the editor's own read-only mode (the text stays selectable and copyable; keys
  // change nothing, so no `input` is sent).
  void applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                          ElementCtx& ctx) const override;
  // "background_surface": the editor's background.
  void applySurfaceColorAttribute(QWidget* view, std::string_view name, core::SurfaceColor value,
                                  ElementCtx& ctx) const override;
  // "border_radius": the corner rule on the whole text area.
  void applyBorderRadiusAttribute(QWidget* view, std::string_view name, core::BorderRadius value,
                                  ElementCtx& ctx) const override;
  // `input` only.
  void wireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                         ElementCtx& ctx) const override;
  void unwireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                           ElementCtx& ctx) const override;
};

}  // namespace shell
