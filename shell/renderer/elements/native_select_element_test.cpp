/*
 * Tests the select element through renderer commands. The tests check which options texts are
 * parsed, that the choice is kept across new options, that the wheel over a closed select is left
 * to the parent, how values are matched, and that only user choices made while a change listener
 * is wired become `change` events.
 */
#include "shell/renderer/elements/native_select_element.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;

// Three options, with values a, b and c and labels A, B and C.
constexpr const char* kAbc =
    R"([{"value":"a","label":"A"},{"value":"b","label":"B"},{"value":"c","label":"C"}])";

class NativeSelectElementTest : public testing::RendererFixture {
 protected:
  NativeSelectView* select() { return view<NativeSelectView>(1); }
  // The item labels in display order.
  std::vector<QString> labels() {
    std::vector<QString> out;
    for (int i = 0; i < select()->count(); ++i) out.push_back(select()->itemText(i));
    return out;
  }
};

TEST(SelectOptionsTest, OnlyAnArrayOfObjectsWithTextValueAndLabelIsRead) {
  struct Case {
    const char* json;
    std::optional<std::vector<SelectOption>> expected;
  };
  const Case cases[] = {
      {"[]", std::vector<SelectOption>{}},
      {R"([{"value":"1","label":"One","extra":3}])", std::vector<SelectOption>{{"1", "One"}}},
      {R"([{"value":"é","label":"\u00e9"}])", std::vector<SelectOption>{{"é", "é"}}},
      {R"([{"value":1,"label":"One"}])", std::nullopt},
      {R"([{"label":"One"}])", std::nullopt},
      {R"([{"value":"1","label":"One"},2])", std::nullopt},
      {R"({"value":"1","label":"One"})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(parseSelectOptions(c.json), c.expected);
  }
}

TEST_F(NativeSelectElementTest, TheChoiceSurvivesNewOptionsThatStillOfferIt) {
  apply({C::CreateNativeSelect{1}, C::AttributeNativeSelectOptions{1, kAbc},
         C::AttributeNativeSelectValue{1, "b"},
         C::AttributeNativeSelectOptions{1, R"([{"value":"c","label":"C"},{"value":"b","label":"B"}])"}});
  // The list is reordered to c, b: "b" is still offered, so it stays chosen, now at index 1.
  EXPECT_EQ(select()->selectedValue(), "b");
  EXPECT_EQ(select()->currentText(), "B");

  // "b" is no longer offered, so the choice is cleared instead of falling to "a".
  apply({C::AttributeNativeSelectOptions{1, R"([{"value":"a","label":"A"}])"}});
  EXPECT_EQ(select()->selectedValue(), std::nullopt);
  EXPECT_EQ(select()->currentIndex(), -1);
}

// A wheel event that the select leaves unaccepted goes on to its parent (Qt passes on real,
// spontaneous ones), so a page scrolls past a closed select.
TEST_F(NativeSelectElementTest, TheWheelOverAClosedSelectPassesOnAndChoosesNothing) {
  apply({C::CreateNativeSelect{1}, C::AttributeNativeSelectOptions{1, kAbc},
         C::AttributeNativeSelectValue{1, "b"}, C::AddEventListener{1, EventKind::change}});
  // One notch down, one notch up, and three notches at once.
  for (const int delta : {-120, 120, -360}) {
    SCOPED_TRACE(delta);
    const QPointF at(select()->rect().center());
    QWheelEvent wheel(at, select()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(select(), &wheel);
    // Not accepted, so Qt would pass the event on to the parent.
    EXPECT_FALSE(wheel.isAccepted());
  }
  EXPECT_EQ(select()->selectedValue(), "b");
  // The wheel also sends no change event, although a listener is wired.
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(NativeSelectElementTest, AValueBeforeAnyOptionsIsNotKept) {
  // "b" finds no option yet and is not remembered. Loading the options then makes the first item
  // current, so the choice is "a".
  apply({C::CreateNativeSelect{1}, C::AttributeNativeSelectValue{1, "b"},
         C::AttributeNativeSelectOptions{1, kAbc}});
  EXPECT_NE(select()->selectedValue(), "b");
}

TEST_F(NativeSelectElementTest, AnUnknownValueClearsTheChoiceAndBadOptionsEmptyTheList) {
  apply({C::CreateNativeSelect{1}, C::AttributeNativeSelectOptions{1, kAbc},
         C::AttributeNativeSelectValue{1, "z"}});
  EXPECT_EQ(select()->currentIndex(), -1);
  // One bad option rejects the whole text, which empties the list.
  apply({C::AttributeNativeSelectOptions{1, R"([{"value":2,"label":"Two"}])"}});
  EXPECT_EQ(select()->count(), 0);
}

TEST_F(NativeSelectElementTest, OptionsWithTheSameLabelAreAllKept) {
  apply({C::CreateNativeSelect{1},
         C::AttributeNativeSelectOptions{
             1, R"([{"value":"cam-1","label":"USB Camera"},{"value":"cam-2","label":"USB Camera"}])"},
         C::AttributeNativeSelectValue{1, "cam-2"}});
  EXPECT_EQ(labels(), (std::vector<QString>{"USB Camera", "USB Camera"}));
  // The value picks the second option even though both share a label.
  EXPECT_EQ(select()->currentIndex(), 1);
}

TEST_F(NativeSelectElementTest, ValuesMatchInComposedAndDecomposedForm) {
  // The option value is in composed form and the value set is in decomposed form; both name the
  // same text.
  apply({C::CreateNativeSelect{1},
         C::AttributeNativeSelectOptions{1, "[{\"value\":\"x\",\"label\":\"X\"},"
                                            "{\"value\":\"caf\xC3\xA9\",\"label\":\"Cafe\"}]"},
         C::AttributeNativeSelectValue{1, "cafe\xCC\x81"}});
  EXPECT_EQ(select()->currentIndex(), 1);
}

TEST_F(NativeSelectElementTest, UserChoicesAreReportedWhileAListenerIsWired) {
  apply({C::CreateNativeSelect{1}, C::AttributeNativeSelectOptions{1, kAbc},
         C::AttributeNativeSelectValue{1, "a"}});
  // Moves to "b" with no listener, so nothing is sent. The core then sets "a" again, which is not
  // reported.
  QTest::keyClick(select(), Qt::Key_Down);  // no listener yet
  apply({C::AddEventListener{1, EventKind::change}, C::AttributeNativeSelectValue{1, "a"}});
  // The one reported choice: "a" to "b".
  QTest::keyClick(select(), Qt::Key_Down);
  apply({C::RemoveEventListener{1, EventKind::change}});
  // The listener has been removed, so moving to "c" sends nothing.
  QTest::keyClick(select(), Qt::Key_Down);

  const std::vector<core::ShellEvent> expected = {core::ShellEvent::Change{1, "b"}};
  EXPECT_EQ(sink.events, expected) << "the core's own changes are never reported";
}

TEST_F(NativeSelectElementTest, DisabledBlocksTheUserButNotTheCore) {
  // Set disabled before any options: the core's options and value still apply.
  apply({C::CreateNativeSelect{1}, C::AttributeNativeSelectDisabled{1, true},
         C::AttributeNativeSelectOptions{1, kAbc}, C::AttributeNativeSelectValue{1, "c"}});
  EXPECT_FALSE(select()->isEnabled());
  EXPECT_EQ(select()->selectedValue(), "c");
  apply({C::AttributeNativeSelectDisabled{1, false}});
  EXPECT_TRUE(select()->isEnabled());
}

}  // namespace
}  // namespace shell
