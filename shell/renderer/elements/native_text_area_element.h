// "nativetextarea": a multi-line plain-text editor with a placeholder. Each edit by the user
// is reported as the shell event `input` with the whole text while an input listener is
// wired; the core's "value" updates replace the text without echoing an `input`, keep the
// selection as far as the new length allows, and never undo newer typing.
//
// Scroll bar: shown while the text overflows, and only along the straight part of the right
// border, between the rounded corners, so that it never covers the border's arcs. A text area
// too short to hold a usable scroll bar there (the one-line code field) has none; its text
// still scrolls with the caret and the wheel.
//
// Text as the editor holds it: Qt keeps lines in blocks, so a CR, a CR LF pair and U+2029
// in a value become LF; non-breaking spaces and U+2028 stay as they are. Selections are
// counted in UTF-16 code units.
#pragma once

#include <QPlainTextEdit>
#include <deque>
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
  void report(const std::string& text);

 private:
  core::ElementId m_elementId;
  ShellEventSink& m_sink;
};

class NativeTextAreaView final : public QPlainTextEdit {
  Q_OBJECT

 public:
  // How many texts sent by `input` are remembered to recognise their echoes.
  static constexpr std::size_t kMaxPendingEchoes = 16;

  explicit NativeTextAreaView(QWidget* parent = nullptr);

  // The placeholder is drawn in the palette's placeholder colour, as Qt's own editors draw
  // theirs, beneath the caret and starting just right of it, so that the caret never covers
  // its first letter.
  void setPlaceholder(const QString& placeholder);
  QString placeholder() const { return m_placeholder; }
  // The placeholder shows exactly while the text is empty, listener or not.
  bool isPlaceholderShown() const { return m_text.isEmpty(); }

  // The core's "value" (UTF-8). Dropped when it is a text that `input` sent (an echo of older
  // typing: the first remembered match and the texts older than it are forgotten, the newer
  // ones stay) or when it equals the current text (canonically equivalent forms count as
  // equal). Otherwise the text is replaced, every remembered text is forgotten, and the
  // selection is kept at its start, cut at the new end.
  void applyValue(const std::string& value);
  // The current text as UTF-8, as `input` sends it.
  const std::string& textUtf8() const { return m_textUtf8; }
  std::size_t pendingEchoCount() const { return m_sentTexts.size(); }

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

 private:
  void onContentsChange(int position, int charsRemoved, int charsAdded);
  QString editorText() const;

  QString m_placeholder;
  NativeTextAreaInputHandler* m_inputHandler = nullptr;
  bool m_isProgrammaticUpdate = false;
  QString m_text;          // the editor's text as last seen
  std::string m_textUtf8;  // the same as UTF-8
  std::deque<std::string> m_sentTexts;  // sent by `input` and not yet echoed, oldest first
  // Empty room above and below the scroll bar, beside the rounded corners; owned by the
  // scroll bar's area.
  QWidget* m_scrollBarTopGap;
  QWidget* m_scrollBarBottomGap;
};

class NativeTextAreaElement final : public Element {
 public:
  std::string_view tag() const override { return "nativetextarea"; }
  // "placeholder" and "value".
  void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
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
