#include "shell/renderer/elements/native_text_area_element.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string>

#include "shell/main_thread.h"
#include "shell/renderer/elements/long_lines.h"
#include "shell/testing/child_process.h"
#include "shell/testing/pixels.h"
#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;

class NativeTextAreaElementTest : public testing::RendererFixture {
 protected:
  void SetUp() override { apply({C::CreateNativeTextArea{1}}); }

  NativeTextAreaView* area() { return view<NativeTextAreaView>(1); }
  // A value of the core's own, made after it had handled every `input` sent.
  void setValue(const std::string& value) {
    apply({C::AttributeNativeTextAreaValue{1, {value, area()->sentInputs()}}});
  }
  void select(int location, int length) {
    QTextCursor cursor(area()->document());
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    area()->setTextCursor(cursor);
  }
  std::pair<int, int> selection() {
    const QTextCursor cursor = area()->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
  }
  std::vector<std::string> sentInputs() {
    std::vector<std::string> out;
    for (const core::ShellEvent& event : sink.events) {
      if (const auto* input = event.get_if<core::ShellEvent::Input>()) {
        EXPECT_EQ(input->elementId, 1u);
        out.push_back(input->value);
      }
    }
    return out;
  }
};

TEST_F(NativeTextAreaElementTest, ValueUpdatesKeepTheSelectionAsFarAsTheTextReaches) {
  struct Case {
    const char* name;
    const char* before;
    std::pair<int, int> selected;
    const char* after;
    std::pair<int, int> expected;
  };
  const Case cases[] = {
      {"caret past the new end moves to it", "abcdef", {6, 0}, "abc", {3, 0}},
      {"caret inside a longer text stays", "abc", {3, 0}, "abcxyz", {3, 0}},
      {"selection is cut at the end", "abcdef", {2, 4}, "abcd", {2, 2}},
      {"selection past the end collapses", "abcdef", {5, 1}, "ab", {2, 0}},
      {"empty text", "abc", {1, 2}, "", {0, 0}},
      // U+1F600 takes two UTF-16 code units.
      {"counted in UTF-16 units", "\xF0\x9F\x98\x80xyz", {4, 1}, "\xF0\x9F\x98\x80x", {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setValue(c.before);
    select(c.selected.first, c.selected.second);
    setValue(c.after);
    EXPECT_EQ(area()->textUtf8(), c.after);
    EXPECT_EQ(selection(), c.expected);
  }
}

TEST_F(NativeTextAreaElementTest, AValueEqualToTheTextTouchesNothing) {
  setValue("abcdef");
  select(1, 2);
  area()->setPlaceholder("hidden");
  setValue("abcdef");
  EXPECT_EQ(selection(), std::make_pair(1, 2));
  EXPECT_FALSE(area()->isPlaceholderShown());
  // The same characters in decomposed form count as equal.
  setValue("caf\xC3\xA9");
  select(4, 0);
  setValue("cafe\xCC\x81");
  EXPECT_EQ(area()->textUtf8(), "caf\xC3\xA9");
  EXPECT_EQ(selection(), std::make_pair(4, 0));
}

TEST_F(NativeTextAreaElementTest, ThePlaceholderFollowsEmptinessWithOrWithoutAListener) {
  apply({C::AttributeNativeTextAreaPlaceholder{1, "Write a note"}});
  EXPECT_TRUE(area()->isPlaceholderShown());
  EXPECT_EQ(area()->placeholder(), "Write a note");

  QTest::keyClicks(area(), "x");  // no listener
  EXPECT_FALSE(area()->isPlaceholderShown());
  EXPECT_TRUE(sink.events.empty());
  QTest::keyClick(area(), Qt::Key_Backspace);
  EXPECT_TRUE(area()->isPlaceholderShown());

  apply({C::AddEventListener{1, EventKind::input}});
  QTest::keyClicks(area(), "y");
  EXPECT_FALSE(area()->isPlaceholderShown());
  EXPECT_EQ(sentInputs(), std::vector<std::string>{"y"});

  setValue("");
  EXPECT_TRUE(area()->isPlaceholderShown());
  setValue("z");
  EXPECT_FALSE(area()->isPlaceholderShown());
}

TEST_F(NativeTextAreaElementTest, ARoundedTextAreaHasItsBorderAlongEveryCorner) {
  // In a view, as on a page: a child is clipped to its rounded corners when drawn.
  apply({C::CreateNativeView{2}, C::AttributeNativeTextAreaBorderRadius{1, {12, 12, 12, 12}},
         C::AppendChildren{2, {1}}, C::ApplyLayout{2, 0, 0, 340, 140},
         C::ApplyLayout{1, 20, 20, 300, 100}});
  QWidget* page = view<QWidget>(2);
  page->show();  // a hidden widget gets its size, and so its corners, only when shown
  const QImage image = page->grab().toImage();
  const QRect frame = area()->geometry();
  const QColor border = image.pixelColor(frame.center().x(), frame.top());
  const auto gaps = testing::cornerArcGaps(image, frame, 12, border);
  EXPECT_TRUE(gaps.empty()) << gaps.size() << " points of the corners' arcs lack the border";
}

// The pixels of a rounded frame's two right corner squares, the scroll bar's side, that lie
// on or outside the border's arc (the border's centre line runs half a pixel inside the
// edge; a pixel counts when its centre is within a pixel of that line, or beyond it).
std::vector<QPoint> onOrOutsideTheRightArcs(const QRect& frame, int radius) {
  std::vector<QPoint> points;
  const double cx = frame.right() + 1.0 - radius;  // both arcs' centres
  const int left = frame.right() - radius + 1;
  for (const auto& [top, cy] : {std::pair{frame.top(), frame.top() + radius + 0.0},
                                std::pair{frame.bottom() - radius + 1,
                                          frame.bottom() + 1.0 - radius}}) {
    for (int y = top; y < top + radius; ++y) {
      for (int x = left; x < left + radius; ++x) {
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) >= radius - 1.5) points.emplace_back(x, y);
      }
    }
  }
  return points;
}

// A rounded text area whose text overflows: one too short for a usable scroll bar (the manual
// code field: 36 high, radius 8, a pasted 64-digit code that wraps) shows none, and one tall
// enough (the note) shows its scroll bar inside the rounded frame. Either way the corners on
// the scroll bar's side look exactly as they do with no text: nothing is drawn over the
// border's arc or outside it.
TEST_F(NativeTextAreaElementTest, AScrollBarIsNeverDrawnOverTheRoundedBorder) {
  struct Case {
    const char* name;
    float width;
    float height;
    std::uint32_t radius;
    QString text;
    bool scrollBarShown;
  };
  const Case cases[] = {
      {"the code field with a pasted code", 452, 36, 8,
       QStringLiteral("0123456789").repeated(7).left(64), false},
      {"the note with overflowing text", 400, 200, 12,
       QStringLiteral("a line of the note\n").repeated(40), true},
  };
  core::ElementId id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::ElementId page = ++id;
    const core::ElementId field = ++id;
    const int r = static_cast<int>(c.radius);
    apply({C::CreateNativeView{page}, C::CreateNativeTextArea{field},
           C::AttributeNativeViewMacosBackgroundSurface{page, core::SurfaceColor::primary},
           C::AttributeNativeTextAreaMacosBackgroundSurface{field, core::SurfaceColor::secondary},
           C::AttributeNativeTextAreaBorderRadius{field, {c.radius, c.radius, c.radius, c.radius}},
           C::AppendChildren{page, {field}},
           C::ApplyLayout{page, 0, 0, c.width + 40, c.height + 40},
           C::ApplyLayout{field, 20, 20, c.width, c.height}});
    QWidget* pageView = view<QWidget>(page);
    auto* editor = view<NativeTextAreaView>(field);
    ASSERT_NE(editor, nullptr);
    pageView->show();
    const QImage empty = pageView->grab().toImage();

    apply({C::AttributeNativeTextAreaValue{field, {c.text.toStdString()}}});
    editor->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    const QImage filled = pageView->grab().toImage();
    ASSERT_GT(editor->verticalScrollBar()->maximum(), 0) << "the text does not overflow";
    EXPECT_EQ(editor->verticalScrollBar()->isVisible(), c.scrollBarShown);

    int differing = 0;
    QPoint first;
    for (const QPoint& p : onOrOutsideTheRightArcs(editor->geometry(), r)) {
      if (testing::colourDistance(empty.pixelColor(p), filled.pixelColor(p)) > 8) {
        if (differing++ == 0) first = p;
      }
    }
    EXPECT_EQ(differing, 0) << "drawn over the border's arc, first at " << first.x() << ","
                            << first.y();
    pageView->hide();
    apply({C::Remove{page}});
  }
}

// The code field shows no scroll bar, yet every line of its text stays reachable: the caret
// brings the last into view and the wheel scrolls back to the first.
TEST_F(NativeTextAreaElementTest, AShortTextAreaScrollsWithTheCaretAndTheWheel) {
  apply({C::AttributeNativeTextAreaBorderRadius{1, {8, 8, 8, 8}},
         C::ApplyLayout{1, 0, 0, 452, 36}});
  area()->show();
  setValue(QStringLiteral("0123456789").repeated(20).toStdString());
  QCoreApplication::processEvents();
  QScrollBar* bar = area()->verticalScrollBar();
  ASSERT_FALSE(bar->isVisible());
  ASSERT_GT(bar->maximum(), 0);

  area()->setFocus();
  QTest::keyClick(area(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_GT(bar->value(), 0);
  EXPECT_TRUE(area()->viewport()->rect().contains(area()->cursorRect()));

  for (int i = 0; i <= bar->maximum(); ++i) {
    const QPointF at = area()->viewport()->rect().center();
    QWheelEvent wheel(at, area()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area()->viewport(), &wheel);
  }
  EXPECT_EQ(bar->value(), 0);
  area()->hide();
}

// The placeholder is drawn in the palette's placeholder colour (not the text's), and starts
// beside the caret rather than under it.
TEST_F(NativeTextAreaElementTest, ThePlaceholderIsDrawnInThePlaceholderColourBesideTheCaret) {
  apply({C::AttributeNativeTextAreaPlaceholder{1, "Type something..."},
         C::ApplyLayout{1, 0, 0, 300, 100}});
  QWidget* viewport = area()->viewport();
  const QImage image = viewport->grab().toImage();
  const QColor base = area()->palette().color(QPalette::Base);
  const QColor placeholder = area()->palette().color(QPalette::PlaceholderText);
  const double alpha = placeholder.alphaF();
  const QColor expected = QColor::fromRgbF(
      placeholder.redF() * alpha + base.redF() * (1 - alpha),
      placeholder.greenF() * alpha + base.greenF() * (1 - alpha),
      placeholder.blueF() * alpha + base.blueF() * (1 - alpha));

  int darkest = 255 * 3;
  QColor darkestColour;
  int leftmostInk = image.width();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (testing::colourDistance(c, base) < 24) continue;
      leftmostInk = std::min(leftmostInk, x);
      const int sum = c.red() + c.green() + c.blue();
      if (sum < darkest) {
        darkest = sum;
        darkestColour = c;
      }
    }
  }
  ASSERT_LT(leftmostInk, image.width()) << "no placeholder drawn";
  EXPECT_LE(testing::colourDistance(darkestColour, expected), 24)
      << "darkest " << darkestColour.name().toStdString() << ", placeholder colour "
      << expected.name().toStdString();
  const QRect caret = area()->cursorRect();
  EXPECT_GT(leftmostInk, caret.x() + area()->cursorWidth() - 1);
}

TEST_F(NativeTextAreaElementTest, TypingSendsTheWholeTextAndValueUpdatesSendNothing) {
  apply({C::AddEventListener{1, EventKind::input}});
  QTest::keyClicks(area(), "ab");
  setValue("ab-from-core");
  apply({C::RemoveEventListener{1, EventKind::input}});
  QTest::keyClicks(area(), "c");
  EXPECT_EQ(sentInputs(), (std::vector<std::string>{"a", "ab"}));
}

// Read-only, keys change nothing and send nothing while the core's values still show; once
// editable again, typing goes on from the shown text.
TEST_F(NativeTextAreaElementTest, ReadOnlyTakesNoKeysButShowsValues) {
  apply({C::AddEventListener{1, EventKind::input}, C::AttributeNativeTextAreaReadOnly{1, true}});
  EXPECT_TRUE(area()->isReadOnly());
  QTest::keyClicks(area(), "typed while loading");
  EXPECT_EQ(area()->toPlainText(), "");
  setValue("the note");
  EXPECT_EQ(area()->toPlainText(), "the note");
  QTest::keyClick(area(), Qt::Key_Backspace);
  EXPECT_EQ(area()->toPlainText(), "the note");
  EXPECT_TRUE(sentInputs().empty());

  apply({C::AttributeNativeTextAreaReadOnly{1, false}});
  EXPECT_FALSE(area()->isReadOnly());
  area()->moveCursor(QTextCursor::End);
  QTest::keyClicks(area(), "!");
  EXPECT_EQ(sentInputs(), (std::vector<std::string>{"the note!"}));
}

// The core's values, each made after it had handled some of the inputs: a value that had not
// seen every input is dropped, be it an echo or a change of the core's own (the newer inputs
// replace that change in the core, and their value follows); a value that had seen every input
// is the core's text, even one equal to an older input's.
TEST_F(NativeTextAreaElementTest, AValueCountsOnlyWhenTheCoreHadSeenEveryInput) {
  apply({C::AddEventListener{1, EventKind::input}});
  QTest::keyClicks(area(), "abc");  // sends a (1), ab (2), abc (3)
  ASSERT_EQ(sentInputs(), (std::vector<std::string>{"a", "ab", "abc"}));
  struct Step {
    const char* value;
    std::uint64_t seen;
    const char* shown;
  };
  const Step steps[] = {
      {"a", 1, "abc"},                  // an echo of the first key, arriving late
      {"from the service", 1, "abc"},   // the core's own change, made before it saw "ab"
      {"ab", 2, "abc"},                 // echo
      {"abc", 3, "abc"},                // echo of the last key
      {"from the service", 3, "from the service"},  // the core's own change, after every key
      {"ab", 3, "ab"},                  // the core's own text, equal to an older input
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.value);
    apply({C::AttributeNativeTextAreaValue{1, {step.value, step.seen}}});
    EXPECT_EQ(area()->textUtf8(), step.shown);
  }
}

// Every schedule of late echoes for keystrokes that send `sends[i]` inputs each: after key i,
// how many of the waiting echoes arrive (the rest arrive at the end). Each schedule is a
// distinct interleaving of keystrokes and echoes.
std::vector<std::vector<int>> echoSchedules(const std::vector<int>& sends) {
  std::vector<std::vector<int>> out;
  std::vector<int> schedule;
  const auto walk = [&](auto&& self, std::size_t key, int waiting) -> void {
    if (key == sends.size()) {
      out.push_back(schedule);
      return;
    }
    waiting += sends[key];
    for (int arrive = 0; arrive <= waiting; ++arrive) {
      schedule.push_back(arrive);
      self(self, key + 1, waiting - arrive);
      schedule.pop_back();
    }
  };
  walk(walk, 0, 0);
  return out;
}

// The core echoes every `input` back as "value", in order but late. Whatever the interleaving
// of keystrokes and echoes, once every echo has arrived the text and the caret are what was
// typed. Each script is replayed under every interleaving.
TEST_F(NativeTextAreaElementTest, LateEchoesInAnyInterleavingKeepWhatWasTyped) {
  // A letter types itself, '<' is Backspace.
  const char* const scripts[] = {"a<a", "ab<xy", "ab<<", "a<<b", "aa<a", "ab<b"};
  core::ElementId id = 100;
  for (const char* script : scripts) {
    const std::string keys = script;
    std::string typed;
    std::vector<int> sends;  // inputs each key sends: none when it changes nothing
    for (const char key : keys) {
      const std::string before = typed;
      if (key != '<') {
        typed.push_back(key);
      } else if (!typed.empty()) {
        typed.pop_back();
      }
      sends.push_back(typed != before ? 1 : 0);
    }
    for (const std::vector<int>& schedule : echoSchedules(sends)) {
      ++id;
      apply({C::CreateNativeTextArea{id}, C::AddEventListener{id, EventKind::input}});
      auto* editor = view<NativeTextAreaView>(id);
      ASSERT_NE(editor, nullptr);
      std::deque<core::TextAreaValue> waiting;  // sent by `input`, not yet echoed
      std::string trace;
      const auto echo = [&] {
        trace += " echo'" + waiting.front().text + "'";
        apply({C::AttributeNativeTextAreaValue{id, waiting.front()}});
        waiting.pop_front();
      };
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '<') {
          QTest::keyClick(editor, Qt::Key_Backspace);
        } else {
          QTest::keyClick(editor, keys[i]);
        }
        trace += std::string(" key'") + keys[i] + "'";
        for (const core::ShellEvent& event : sink.events) {
          if (const auto* input = event.get_if<core::ShellEvent::Input>()) {
            waiting.push_back({input->value, input->sequence});
          }
        }
        sink.events.clear();
        for (int n = 0; n < schedule[i] && !waiting.empty(); ++n) echo();
      }
      while (!waiting.empty()) echo();
      SCOPED_TRACE(trace);
      EXPECT_EQ(editor->textUtf8(), typed);
      EXPECT_EQ(editor->textCursor().position(), static_cast<int>(typed.size()));
      apply({C::Remove{id}});
    }
  }
}

// A core held back while keys arrive in one burst: every `input` is handled, but the batches
// that echo them are applied only after the last key, in the order the core made them. Keys
// are typed at the end of the text, so the text that an input sent is the first `length`
// bytes of the final text; only the lengths and sequence numbers are kept (a burst over a
// large note would otherwise keep a copy of the note per key).
struct HeldBackEchoes {
  struct Sent {
    std::size_t length;
    std::uint64_t sequence;
  };
  std::vector<Sent> sent;

  void watch(testing::RecordingEventSink& sink) {
    sink.onEvent = [this, &sink](const core::ShellEvent& event) {
      if (const auto* input = event.get_if<core::ShellEvent::Input>()) {
        sent.push_back({input->value.size(), input->sequence});
      }
      sink.events.clear();
    };
  }
  // The echoes, in order, each in a batch of its own as the core sends them once released.
  void release(const std::function<void(const std::vector<core::RenderCommand>&)>& apply,
               core::ElementId id, const std::string& text) {
    for (const Sent& s : sent) {
      apply({C::AttributeNativeTextAreaValue{id, {text.substr(0, s.length), s.sequence}}});
    }
    sent.clear();
  }
};

// A burst of keys typed while the core is held back, into an empty note (500 keys) and into a
// note of 1 MB in lines, as typed notes are (100 keys: each one sends the whole megabyte, and
// far more than the few echoes a view could once tell apart): once the held-back echoes
// arrive, the text is what was typed and the caret at its end, and the keys that follow land
// there.
TEST_F(NativeTextAreaElementTest, EchoesOfABurstOfKeysKeepWhatWasTyped) {
  struct Case {
    const char* name;
    std::string note;
    int keys;
  };
  std::string large;
  while (large.size() < (1u << 20)) large += "a line of a large note, typed long ago\n";
  const Case cases[] = {{"empty note", "", 500}, {"1 MB note", large, 100}};
  core::ElementId id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString burst;
    for (int i = 0; i < c.keys; ++i) burst += QChar(u'a' + i % 26);
    ++id;
    apply({C::CreateNativeTextArea{id}, C::AddEventListener{id, EventKind::input},
           C::AttributeNativeTextAreaValue{id, {c.note}}});
    auto* editor = view<NativeTextAreaView>(id);
    ASSERT_NE(editor, nullptr);
    editor->moveCursor(QTextCursor::End);
    HeldBackEchoes core;
    core.watch(sink);
    QTest::keyClicks(editor, burst);
    std::string typed = c.note + burst.toStdString();
    ASSERT_EQ(core.sent.size(), static_cast<std::size_t>(c.keys));
    core.release([this](const auto& batch) { apply(batch); }, id, typed);
    EXPECT_TRUE(editor->textUtf8() == typed) << "the text differs from what was typed";
    EXPECT_EQ(editor->textCursor().position(), static_cast<int>(typed.size()));

    QTest::keyClicks(editor, "!");
    typed += "!";
    core.release([this](const auto& batch) { apply(batch); }, id, typed);
    EXPECT_TRUE(editor->textUtf8() == typed) << "the next key landed elsewhere";
    sink.onEvent = nullptr;
    apply({C::Remove{id}});
  }
}

// One line of `length` UTF-16 units: words, a run without spaces, and characters outside the
// Basic Multilingual Plane, so that pieces are cut after spaces and inside runs alike.
std::string longLine(qsizetype length) {
  QString line;
  int i = 0;
  while (line.size() < length) {
    line += i % 3 == 0 ? QStringLiteral("{\"id\":%1,\"blob\":\"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\"},").arg(i)
                       : QStringLiteral("word %1 \U0001F600 ").arg(i);
    ++i;
  }
  return line.left(length).toStdString();
}

// A note of one line of a megabyte is held in pieces the editor lays out one by one; the text
// stays one line, and a note of lines up to the limit keeps one block per line.
TEST_F(NativeTextAreaElementTest, ALongLineIsHeldInPiecesAndStaysOneLine) {
  const std::string line = longLine(1 << 20);
  setValue(line);
  EXPECT_TRUE(area()->textUtf8() == line);
  EXPECT_GT(area()->document()->blockCount(), (1 << 20) / kPieceLength);
  for (QTextBlock b = area()->document()->begin(); b.isValid(); b = b.next()) {
    ASSERT_LE(b.length() - 1, kPieceLength) << "block " << b.blockNumber();
    EXPECT_EQ(isSoftBreak(b), b.blockNumber() > 0);
  }
  EXPECT_EQ(area()->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  const std::string lines = longLine(kLongLine) + "\n" + longLine(100) + "\n";
  setValue(lines);
  EXPECT_TRUE(area()->textUtf8() == lines);
  EXPECT_EQ(area()->document()->blockCount(), 3);
}

// Keys at the break between two pieces act on the text as it is: Backspace and Delete take the
// character beside the caret, a line break and a letter go where the caret stands.
TEST_F(NativeTextAreaElementTest, KeysAtTheBreakBetweenPiecesEditTheText) {
  apply({C::AddEventListener{1, EventKind::input}});
  const std::string line = longLine(3 * kLongLine);
  const QString text = QString::fromStdString(line);
  struct Case {
    const char* name;
    bool atEndOfFirstPiece;  // else at the start of the second
    int key;
    QString (*expected)(const QString& line, qsizetype at);  // `at`: the break's place
  };
  const Case cases[] = {
      {"backspace", false, Qt::Key_Backspace,
       [](const QString& l, qsizetype at) { return l.left(at - 1) + l.mid(at); }},
      {"delete", true, Qt::Key_Delete,
       [](const QString& l, qsizetype at) { return l.left(at) + l.mid(at + 1); }},
      {"return at the start", false, Qt::Key_Return,
       [](const QString& l, qsizetype at) { return l.left(at) + "\n" + l.mid(at); }},
      {"return at the end", true, Qt::Key_Return,
       [](const QString& l, qsizetype at) { return l.left(at) + "\n" + l.mid(at); }},
      {"a letter", false, Qt::Key_X,
       [](const QString& l, qsizetype at) { return l.left(at) + "x" + l.mid(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setValue(line);
    const QTextBlock second = area()->document()->begin().next();
    ASSERT_TRUE(isSoftBreak(second));
    const int breakAt = second.position() - 1;  // in the text; the first piece is the line's start
    QTextCursor cursor(area()->document());
    cursor.setPosition(c.atEndOfFirstPiece ? breakAt : breakAt + 1);
    area()->setTextCursor(cursor);
    sink.events.clear();
    QTest::keyClick(area(), static_cast<Qt::Key>(c.key), Qt::NoModifier);
    const std::string expected = c.expected(text, breakAt).toStdString();
    EXPECT_TRUE(area()->textUtf8() == expected);
    ASSERT_FALSE(sentInputs().empty());
    EXPECT_TRUE(sentInputs().back() == expected);
  }
}

// Copying across a break copies the text as it is, undoing a deletion across one brings the
// text back exactly, a pasted long line goes in as one line, and a value keeps the caret at
// its place in the text.
TEST_F(NativeTextAreaElementTest, CopyUndoPasteAndValuesTreatBreaksAsNothing) {
  apply({C::AddEventListener{1, EventKind::input}});
  const std::string line = longLine(3 * kLongLine);
  setValue(line);
  const int from = area()->document()->begin().next().position() - 10;
  const int to = from + 2 * static_cast<int>(kPieceLength);
  QTextCursor cursor(area()->document());
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  area()->setTextCursor(cursor);
  area()->copy();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied == QString::fromStdString(line).mid(from, copied.size()));
  EXPECT_EQ(copied.size(), textPosition(*area()->document(), to) - from);

  QTest::keyClick(area(), Qt::Key_Delete);
  ASSERT_NE(area()->textUtf8(), line);
  QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(area()->textUtf8() == line);
  EXPECT_TRUE(sentInputs().back() == line);

  setValue("");
  QGuiApplication::clipboard()->setText(QString::fromStdString(line));
  area()->paste();
  EXPECT_TRUE(area()->textUtf8() == line);
  EXPECT_TRUE(sentInputs().back() == line);
  EXPECT_GT(area()->document()->blockCount(), 1);

  const qsizetype caret = 2 * kPieceLength + 5;
  cursor.setPosition(documentPosition(*area()->document(), caret));
  area()->setTextCursor(cursor);
  setValue(line + " and more");
  EXPECT_EQ(textPosition(*area()->document(), area()->textCursor().position()), caret);
}

// A line break that reaches a piece as text rather than as a typed Return (an input method's
// commit, an accessibility tool's cursor) breaks the line where it lands: the text and the
// sent input hold it, and one undo takes it back. At a piece's start and end, beside them and
// in its middle, and in the first piece of the line, which has no break before it.
TEST_F(NativeTextAreaElementTest, ALineBreakArrivingAsTextInsideAPieceBreaksTheLine) {
  apply({C::AddEventListener{1, EventKind::input}});
  const std::string line = longLine(3 * kLongLine);
  const QString text = QString::fromStdString(line);
  enum class Way { inputMethod, cursor };
  struct Case {
    const char* name;
    int piece;  // the block the text lands in
    int at;     // its place in that block; -1: the block's end
  };
  const Case cases[] = {
      {"start of a piece", 1, 0},   {"beside a piece's start", 1, 1},
      {"middle of a piece", 1, 500}, {"beside a piece's end", 2, -2},
      {"end of a piece", 2, -1},    {"first piece of the line", 0, 300},
  };
  for (const Case& c : cases) {
    for (const Way way : {Way::inputMethod, Way::cursor}) {
      for (const QString& inserted : {QStringLiteral("\n"), QStringLiteral("x\ny\nz")}) {
        SCOPED_TRACE(std::string(c.name) + (way == Way::cursor ? ", cursor " : ", input method ") +
                     std::to_string(inserted.size()) + " units");
        setValue(line);
        const QTextBlock block = area()->document()->findBlockByNumber(c.piece);
        ASSERT_EQ(isSoftBreak(block), c.piece > 0);
        const int position = block.position() + (c.at >= 0 ? c.at : block.length() + c.at);
        const qsizetype inText = textPosition(*area()->document(), position);
        const std::string expected =
            (text.left(inText) + inserted + text.mid(inText)).toStdString();
        sink.events.clear();
        if (way == Way::cursor) {
          QTextCursor cursor(area()->document());
          cursor.setPosition(position);
          cursor.insertText(inserted);
        } else {
          select(position, 0);
          QInputMethodEvent commit;
          commit.setCommitString(inserted);
          QCoreApplication::sendEvent(area(), &commit);
        }
        EXPECT_TRUE(area()->textUtf8() == expected) << "the line break is not in the text";
        EXPECT_EQ(sentInputs().size(), 1u);
        EXPECT_TRUE(!sentInputs().empty() && sentInputs().back() == expected);
        area()->undo();
        EXPECT_TRUE(area()->textUtf8() == line) << "one undo does not take it back";
        area()->redo();
        EXPECT_TRUE(area()->textUtf8() == expected) << "redo does not bring it back";
      }
    }
  }
}

// Keys that move, select and delete by characters, words and lines do in a line held in
// pieces what they do in the same line held whole: each is pressed at, before and after the
// first break, in a line of words (cut after a space) and in a run of letters (cut inside a
// word), and the text, the selection and the input sent are compared with those of an editor
// holding the line as one block. An action that has no key on this platform (the line delete,
// Ctrl+K, is a key of X desktops only) is left to the run of this test under X below.
TEST_F(NativeTextAreaElementTest, KeysAtABreakActAsInALineOfOneBlock) {
  const bool underX = QGuiApplication::platformName() == QLatin1String("xcb");
  apply({C::AddEventListener{1, EventKind::input}});
  QString run;
  while (run.size() < 3 * kLongLine) run += QStringLiteral("abcdefghijklmnopqrstuvwxyz");
  const std::string lines[] = {longLine(3 * kLongLine), run.toStdString()};
  struct Case {
    const char* name;
    QKeySequence::StandardKey key;
    int from;         // the caret's place in the text, from the break
    bool nextPiece;   // a caret at the break stands at the next piece's start, else at the end
    int presses;
  };
  const Case cases[] = {
      {"right at the end of a piece", QKeySequence::MoveToNextChar, 0, false, 1},
      {"right before the break", QKeySequence::MoveToNextChar, -1, false, 3},
      {"left at the start of a piece", QKeySequence::MoveToPreviousChar, 0, true, 1},
      {"left after the break", QKeySequence::MoveToPreviousChar, 2, false, 3},
      {"shift+right across", QKeySequence::SelectNextChar, -5, false, 10},
      {"shift+left across", QKeySequence::SelectPreviousChar, 5, false, 10},
      {"word right at the end of a piece", QKeySequence::MoveToNextWord, 0, false, 1},
      {"word right before the break", QKeySequence::MoveToNextWord, -3, false, 2},
      {"word left at the start of a piece", QKeySequence::MoveToPreviousWord, 0, true, 1},
      {"word left after the break", QKeySequence::MoveToPreviousWord, 3, false, 2},
      {"select word right across", QKeySequence::SelectNextWord, -3, false, 2},
      {"select word left across", QKeySequence::SelectPreviousWord, 3, false, 2},
      {"delete word before, at a piece's start", QKeySequence::DeleteStartOfWord, 0, true, 1},
      {"delete word before, after the break", QKeySequence::DeleteStartOfWord, 2, false, 1},
      {"delete word after, at a piece's end", QKeySequence::DeleteEndOfWord, 0, false, 1},
      {"delete word after, before the break", QKeySequence::DeleteEndOfWord, -2, false, 1},
      {"delete to the line's end, far before", QKeySequence::DeleteEndOfLine, -500, false, 1},
      {"delete to the line's end, at a piece's end", QKeySequence::DeleteEndOfLine, 0, false, 1},
      {"delete to the line's end, at a piece's start", QKeySequence::DeleteEndOfLine, 0, true, 1},
  };
  for (const std::string& line : lines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (&line == &lines[0] ? ", words" : ", run"));
      const QList<QKeySequence> bindings = QKeySequence::keyBindings(c.key);
      if (bindings.isEmpty()) {
        EXPECT_FALSE(underX) << "no key for this action under X";
        continue;
      }
      const QKeyCombination key = bindings.first()[0];

      QPlainTextEdit whole;
      whole.setPlainText(QString::fromStdString(line));
      setValue(line);
      const QTextBlock next = area()->document()->begin().next();
      ASSERT_TRUE(isSoftBreak(next));
      const int breakAt = next.position() - 1;  // in the text and in the first piece
      QTextCursor caret(area()->document());
      caret.setPosition(c.from == 0 && c.nextPiece ? next.position()
                                                   : documentPosition(*area()->document(),
                                                                      breakAt + c.from));
      area()->setTextCursor(caret);
      QTextCursor wholeCaret(whole.document());
      wholeCaret.setPosition(breakAt + c.from);
      whole.setTextCursor(wholeCaret);
      sink.events.clear();
      for (int i = 0; i < c.presses; ++i) {
        QTest::keyClick(area(), key.key(), key.keyboardModifiers());
        QTest::keyClick(&whole, key.key(), key.keyboardModifiers());
      }
      const std::string expected = whole.toPlainText().toStdString();
      EXPECT_TRUE(area()->textUtf8() == expected)
          << "text differs at " << std::mismatch(expected.begin(), expected.end(),
                                                 area()->textUtf8().begin(),
                                                 area()->textUtf8().end()).first -
                                       expected.begin();
      const QTextCursor after = area()->textCursor();
      EXPECT_EQ(textPosition(*area()->document(), after.anchor()), whole.textCursor().anchor());
      EXPECT_EQ(textPosition(*area()->document(), after.position()),
                whole.textCursor().position());
      if (expected != line) {
        EXPECT_TRUE(!sentInputs().empty() && sentInputs().back() == expected);
      }
    }
  }
}

// The table above with the keys of an X desktop, the text area's own platform: this program
// runs it under a private X server, in a home of its own.
TEST(NativeTextAreaUnderXTest, KeysAtABreakActAsInALineOfOneBlock) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "this is that run";
#if defined(__SANITIZE_THREAD__)
  // The run ends as a test program does, through the X library's teardown, which this build's
  // runtime reports from inside that uninstrumented library (a mutex destroyed while locked);
  // the keys of X desktops are a matter of the text area's logic, which the other builds run.
  GTEST_SKIP() << "the X library's own teardown is reported under ThreadSanitizer";
#endif
  const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
  ASSERT_FALSE(xvfbRun.isEmpty()) << "xvfb-run is not installed";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // Its own HOME, XDG folders, TMPDIR and a session bus address that nothing serves: with no
  // address at all, libdbus would try to start a bus for the display (and leak when it cannot).
  QProcessEnvironment env = testing::freshHome(home);
  env.remove("XDG_CURRENT_DESKTOP");
  env.remove("DISPLAY");
  env.insert("QT_QPA_PLATFORM", "xcb");
  QProcess run;
  run.setProcessEnvironment(env);
  run.setProcessChannelMode(QProcess::MergedChannels);
  const QString test = "NativeTextAreaElementTest.KeysAtABreakActAsInALineOfOneBlock";
  run.start(xvfbRun, {"-a", "-s", "-screen 0 800x600x24", QCoreApplication::applicationFilePath(),
                      "--gtest_filter=" + test});
  ASSERT_TRUE(run.waitForFinished(300'000));
  const QString output = QString::fromUtf8(run.readAll());
  EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

TEST_F(NativeTextAreaElementTest, TextKeepsSpecialSpacesAndTurnsLineBreaksIntoLf) {
  struct Case {
    const char* name;
    const char* value;
    const char* held;
  };
  const Case cases[] = {
      {"non-breaking space", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {"line separator", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b"},
      {"lf", "a\nb\n", "a\nb\n"},
      {"cr lf", "a\r\nb", "a\nb"},
      {"cr", "a\rb", "a\nb"},
      {"paragraph separator", "a\xE2\x80\xA9" "b", "a\nb"},
  };
  apply({C::AddEventListener{1, EventKind::input}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setValue(c.value);
    EXPECT_EQ(area()->textUtf8(), c.held);
    // Typing sends the text the way the editor holds it.
    sink.events.clear();
    area()->moveCursor(QTextCursor::End);
    QTest::keyClicks(area(), "!");
    EXPECT_EQ(sentInputs(), std::vector<std::string>{std::string(c.held) + "!"});
    // The core's echo of the sent text changes nothing.
    setValue(std::string(c.held) + "!");
    EXPECT_EQ(area()->textUtf8(), std::string(c.held) + "!");
  }
}

// UTF-8 to UTF-16 keeping every character, a leading byte-order mark too.
QString utf16(const std::string& text) {
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  return decoder(QByteArrayView(text));
}

// Characters that an editor is apt to change on their way in or out (a no-break space, a line
// separator, the two noncharacters that mark frames in a document, a byte-order mark) are
// held, sent, copied and pasted as they are: typed, pasted from this program and from another
// (whose text comes as UTF-8 bytes), in an empty note, a note of short lines and one that holds
// a long line alike.
TEST_F(NativeTextAreaElementTest, TextLeavesAndEntersAsItIsStored) {
  apply({C::AddEventListener{1, EventKind::input}});
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"no-break space, line separator", "a\xC2\xA0" "b\xE2\x80\xA8" "c"},
      {"frame marks U+FDD0, U+FDD1", "x\xEF\xB7\x90" "y\xEF\xB7\x91" "z"},
      {"byte-order mark first", "\xEF\xBB\xBF" "after a byte-order mark"},
      {"two byte-order marks first", "\xEF\xBB\xBF\xEF\xBB\xBF" "after two"},
      {"nothing else", "\xEF\xB7\x90\xE2\x80\xA8\xC2\xA0\xEF\xB7\x91\xEF\xBB\xBF"},
  };
  const std::string notes[] = {"", "a note\n", longLine(kLongLine + 10) + "\n"};
  for (const std::string& note : notes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", note of " + std::to_string(note.size()) + " bytes");
      const std::string whole = note + c.text;
      const QString text = utf16(c.text);

      // The core's value is held, and copied exactly.
      setValue(whole);
      EXPECT_EQ(area()->textUtf8(), whole) << "held";
      QTextCursor cursor(area()->document());
      cursor.movePosition(QTextCursor::End);
      cursor.setPosition(documentPosition(*area()->document(), utf16(note).size()),
                         QTextCursor::KeepAnchor);
      area()->setTextCursor(cursor);
      area()->copy();
      EXPECT_EQ(QGuiApplication::clipboard()->text(), text) << "copied";

      // Typed (characters beyond the keyboard come from an input method), and pasted from this
      // program and from another, at the end of the note: held and sent exactly, and one undo
      // takes them back.
      enum class Way { typed, pasted, pastedFromAnotherProgram };
      for (const Way way : {Way::typed, Way::pasted, Way::pastedFromAnotherProgram}) {
        SCOPED_TRACE(static_cast<int>(way));
        setValue(note);
        area()->moveCursor(QTextCursor::End);
        sink.events.clear();
        if (way == Way::typed) {
          QInputMethodEvent commit;
          commit.setCommitString(text);
          QCoreApplication::sendEvent(area(), &commit);
        } else {
          auto* data = new QMimeData;
          if (way == Way::pasted) {
            data->setText(text);
          } else {
            data->setData("text/plain", QByteArray::fromStdString(c.text));
          }
          QGuiApplication::clipboard()->setMimeData(data);
          area()->paste();
        }
        EXPECT_EQ(area()->textUtf8(), whole);
        EXPECT_EQ(sentInputs(), std::vector<std::string>{whole});
        area()->undo();
        EXPECT_EQ(area()->textUtf8(), note) << "undone";
      }
    }
    // Shift+Return breaks the line as Return does.
    SCOPED_TRACE("shift+return");
    setValue(note);
    area()->moveCursor(QTextCursor::End);
    sink.events.clear();
    QTest::keyClick(area(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(area(), Qt::Key_Return);
    EXPECT_EQ(sentInputs(), (std::vector<std::string>{note + "\n", note + "\n\n"}));
  }
}

// U+FDD0 and U+FDD1, which the editor cannot hold as characters, are characters of the text
// for the keys too: Backspace and Delete take one, a letter or a line break goes beside one,
// and undoing brings the text back.
TEST_F(NativeTextAreaElementTest, KeysBesideAFrameMarkEditTheText) {
  apply({C::AddEventListener{1, EventKind::input}});
  const QString text = QString::fromUtf16(u"ab\uFDD0cd\uFDD1");
  struct Case {
    const char* name;
    int at;  // the caret's place in the text
    int key;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"backspace after", 3, Qt::Key_Backspace, u"abcd\uFDD1"},
      {"delete before", 2, Qt::Key_Delete, u"abcd\uFDD1"},
      {"backspace after the last", 6, Qt::Key_Backspace, u"ab\uFDD0cd"},
      {"a letter after", 3, Qt::Key_X, u"ab\uFDD0xcd\uFDD1"},
      {"a letter before", 2, Qt::Key_X, u"abx\uFDD0cd\uFDD1"},
      {"return after", 3, Qt::Key_Return, u"ab\uFDD0\ncd\uFDD1"},
      {"return beside", 4, Qt::Key_Return, u"ab\uFDD0c\nd\uFDD1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setValue(text.toStdString());
    ASSERT_EQ(area()->textUtf8(), text.toStdString());
    QTextCursor cursor(area()->document());
    cursor.setPosition(documentPosition(*area()->document(), c.at));
    area()->setTextCursor(cursor);
    sink.events.clear();
    QTest::keyClick(area(), static_cast<Qt::Key>(c.key), Qt::NoModifier);
    const std::string expected = QString::fromUtf16(c.expected).toStdString();
    EXPECT_EQ(area()->textUtf8(), expected);
    EXPECT_EQ(sentInputs(), std::vector<std::string>{expected});
    area()->undo();
    EXPECT_EQ(area()->textUtf8(), text.toStdString()) << "undone";
  }
}

TEST_F(NativeTextAreaElementTest, AValueDifferingOnlyInLineBreakFormIsTheSameText) {
  setValue("a\r\nb");
  select(1, 0);
  setValue("a\r\nb");
  EXPECT_EQ(selection(), std::make_pair(1, 0));
}

}  // namespace
}  // namespace shell
