/*
 * Tests TreeDispatcher through the RendererFixture. Most tests hand a batch to the fixture's apply
 * and check the widgets that RendererState holds for each id, the events gathered in the sink, or
 * the captured log lines. A few call processBatch directly, from this thread and from another, and
 * see results only after drainMainThread; that is how the order of queued batches and the single
 * waiting text-area value are checked. Removal tests run deferred deletes before they check that
 * widgets are gone, because ids leave at once but widgets go later.
 */
#include "shell/renderer/tree_dispatcher.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextCursor>
#include <string>
#include <thread>

#include "shell/renderer/elements/native_button_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/renderer/elements/native_text_element.h"
#include "shell/renderer/elements/native_view_element.h"
#include "shell/renderer/widget_tree.h"
#include "shell/testing/renderer_fixture.h"
#include "shell/testing/shell_log_capture.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;
using testing::ShellLogCapture;

// Adds a standard window batch and a helper that reads the stacking order back from the widgets.
class TreeDispatcherTest : public testing::RendererFixture {
 protected:
  // Root 1 holding window 2 ("home", 400x300) holding view 3 with buttons 4 and 5.
  std::vector<core::RenderCommand> homeWindowBatch() {
    // The window listens for close and button 4 for click, but button 5 has no listener, which the
    // click test relies on.
    return {
        C::CreateDesktopNativeRoot{1},
        C::CreateDesktopNativeWindow{2},
        C::AttributeDesktopNativeWindowTitle{2, "Home"},
        C::AttributeDesktopNativeWindowWindowId{2, "home"},
        C::AttributeDesktopNativeWindowInitialWidth{2, 400},
        C::AttributeDesktopNativeWindowInitialHeight{2, 300},
        C::AddEventListener{2, EventKind::close},
        C::CreateNativeView{3},
        C::CreateNativeButton{4},
        C::AttributeNativeButtonLabel{4, "Save"},
        C::AddEventListener{4, EventKind::click},
        C::CreateNativeButton{5},
        C::AttributeNativeButtonLabel{5, "Cancel"},
        C::AppendChildren{3, {4, 5}},
        C::AppendChildren{2, {3}},
        C::AppendChildren{1, {2}},
        C::AppendChildren{0, {1}},
        C::ApplyLayout{3, 0, 0, 400, 300},
        C::ApplyLayout{4, 10, 10, 100, 30},
        C::ApplyLayout{5, 120, 10, 100, 30},
    };
  }

  // The ids of the element widgets under `parent`, bottom to top.
  std::vector<core::ElementId> childIds(core::ElementId parent,
                                        std::initializer_list<core::ElementId> candidates) {
    std::vector<core::ElementId> ids;
    // Walks the parent's QObject children in list order, which is the stacking order from bottom
    // to top. It keeps each child that is the current widget of a candidate id, so the result
    // follows the tree and not the order of the candidates. Children of other ids never match, and
    // neither does a removed or replaced id.
    for (QObject* child : view(parent)->children()) {
      for (const core::ElementId id : candidates) {
        if (state.view(id) == child) ids.push_back(id);
      }
    }
    return ids;
  }
};

TEST_F(TreeDispatcherTest, BuildsAWindowWithAViewAndTwoButtons) {
  apply(homeWindowBatch());

  // windowOf gives the top-level window built for element 2, which is a different widget from
  // view(2); the content goes into its safe-area wrapper.
  WindowContentView* window = windowOf(2);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Home");
  EXPECT_EQ(window->size(), QSize(400, 300));

  auto* content = view<NativeView>(3);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->parentWidget(), window->safeAreaWrapper());
  EXPECT_EQ(content->geometry(), QRect(0, 0, 400, 300));

  auto* save = view<NativeButtonView>(4);
  auto* cancel = view<NativeButtonView>(5);
  ASSERT_NE(save, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(save->label(), "Save");
  EXPECT_EQ(cancel->label(), "Cancel");
  EXPECT_EQ(save->geometry(), QRect(10, 10, 100, 30));
  EXPECT_EQ(cancel->geometry(), QRect(120, 10, 100, 30));
  EXPECT_TRUE(save->isVisible());
  EXPECT_TRUE(cancel->isVisible());
  // The stand-in of the window stays hidden in the root.
  EXPECT_EQ(view(2)->parentWidget(), view(1));
  EXPECT_TRUE(view(2)->isHidden());
}

TEST_F(TreeDispatcherTest, ClickSendsClickWithTheElementId) {
  apply(homeWindowBatch());
  // Clearing drops what the build batch itself reported, such as the size report a window with a
  // listener sends when the finalize pass shows it, so only the clicks are counted.
  sink.events.clear();

  view<NativeButtonView>(4)->click();
  view<NativeButtonView>(5)->click();  // no listener

  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0], core::ShellEvent(core::ShellEvent::Click{4}));
}

TEST_F(TreeDispatcherTest, BatchesApplyInCallOrderAfterTheCallsReturn) {
  // Each batch appends one label to the view made by the first; a batch applied out of order
  // would miss the view or land in another position.
  dispatcher.processBatch({C::CreateNativeView{1}, C::CreateTextNode{2, "a"},
                           C::AppendChildren{1, {2}}},
                          true);
  // The second batch is queued from another thread, and join makes that call return before the
  // third one, so the call order is 2, 3, 4.
  std::thread([this] {
    dispatcher.processBatch({C::CreateTextNode{3, "b"}, C::AppendChildren{1, {3}}}, true);
  }).join();
  dispatcher.processBatch({C::CreateTextNode{4, "c"}, C::AppendChildren{1, {4}}}, true);
  EXPECT_EQ(state.view(1), nullptr) << "nothing is applied inside processBatch";

  // After the queued work runs, view 1 exists and its labels are stacked in call order.
  drainMainThread();

  ASSERT_NE(state.view(1), nullptr);
  EXPECT_EQ(childIds(1, {2, 3, 4}), (std::vector<core::ElementId>{2, 3, 4}));
}

TEST_F(TreeDispatcherTest, EveryBatchLogsItsSizeAndCompletion) {
  ShellLogCapture log;
  // An empty batch still logs both lines. All size lines come before any completion line because
  // the size is logged in the call and the completion only when the main thread applies the batch.
  dispatcher.processBatch({}, true);
  dispatcher.processBatch({C::CreateNativeView{1}, C::CreateNativeView{2}}, true);
  drainMainThread();

  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "processBatch: 0 commands, settled=true",
                                "processBatch: 2 commands, settled=true",
                                "processBatch: dispatch complete",
                                "processBatch: dispatch complete",
                            }));
}

TEST_F(TreeDispatcherTest, AnIdMarkedDuringTheFinalizePassIsFinalizedByTheNextBatch) {
  // The window reports its size while it is shown by the pass; the reaction marks it again.
  sink.onEvent = [this](const core::ShellEvent&) { state.markDirty(2); };
  apply({C::CreateDesktopNativeWindow{2}, C::AddEventListener{2, EventKind::close}});
  EXPECT_TRUE(windowOf(2)->isVisible());
  EXPECT_TRUE(state.isDirty(2)) << "deferred to the next pass";

  sink.onEvent = nullptr;
  // An empty batch still runs the finalize pass, which clears the mark the previous pass left.
  apply({});
  EXPECT_FALSE(state.isDirty(2));
}

TEST_F(TreeDispatcherTest, ApplyLayoutLogsEveryFrameAndSetsPlainWidgetsDirectly) {
  ShellLogCapture log;
  // Id 99 has no widget, so its frame changes nothing, but it still shows in the log.
  apply({C::CreateTextNode{1, "t"}, C::CreatePlaceholder{2}, C::ApplyLayout{1, 1, 2, 30, 40},
         C::ApplyLayout{2, 5, 6, 7, 8}, C::ApplyLayout{99, 0.5f, 0, 800, 600}});

  EXPECT_EQ(view(1)->geometry(), QRect(1, 2, 30, 40));
  EXPECT_EQ(view(2)->geometry(), QRect(5, 6, 7, 8));
  EXPECT_TRUE(log.contains("applyLayout: id=1 (1.0, 2.0) 30.0x40.0"));
  EXPECT_TRUE(log.contains("applyLayout: id=99 (0.5, 0.0) 800.0x600.0"));
}

TEST_F(TreeDispatcherTest, FramesThatAreNotNumbersOrTooLargeStayUsable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Traced through frameRect: NaN x becomes 0, -inf y clamps to -QWIDGETSIZE_MAX, inf width clamps
  // to QWIDGETSIZE_MAX, and height -5 is raised to 0.
  apply({C::CreateNativeView{1}, C::ApplyLayout{1, nan, -inf, inf, -5}});
  EXPECT_EQ(view(1)->geometry(), QRect(0, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX, 0));
}

TEST_F(TreeDispatcherTest, SetTextChangesOnlyLabels) {
  apply({C::CreateTextNode{1, "old"}, C::CreateNativeText{2}, C::CreateNativeButton{3},
         C::AttributeNativeButtonLabel{3, "Keep"}, C::CreateNativeTextArea{4},
         C::AttributeNativeTextAreaValue{4, {"keep"}}});
  // Only the text node and the native text take SetText; the button keeps its label and the text
  // area keeps its value.
  apply({C::SetText{1, "new"}, C::SetText{2, "label"}, C::SetText{3, "x"}, C::SetText{4, "x"}});

  EXPECT_EQ(view<QLabel>(1)->text(), "new");
  EXPECT_EQ(view<NativeTextView>(2)->text(), "label");
  EXPECT_EQ(view<NativeButtonView>(3)->label(), "Keep");
  EXPECT_EQ(view<NativeTextAreaView>(4)->textUtf8(), "keep");
}

TEST_F(TreeDispatcherTest, TextNodesAreNeverRichText) {
  // Markup must show literally: the text node's label uses PlainText and the native text stores
  // the tags as characters.
  apply({C::CreateTextNode{1, "<b>bold</b>"}, C::CreateNativeText{2},
         C::AttributeNativeTextValue{2, "<i>x</i>"}});
  EXPECT_EQ(view<QLabel>(1)->textFormat(), Qt::PlainText);
  EXPECT_EQ(view<NativeTextView>(2)->toPlainText(), "<i>x</i>");
}

TEST_F(TreeDispatcherTest, AttributesAreRoutedByTheIdsElementTypeAndName) {
  apply({C::CreateNativeTextArea{1}, C::AttributeNativeTextValue{1, "typed"},
         C::CreateNativeText{2}, C::AttributeNativeButtonLabel{2, "label"},
         C::AttributeNativeTextValue{2, "value"}});
  // "value" reaches a text area whatever command carried it; "label" is no name of a label.
  EXPECT_EQ(view<NativeTextAreaView>(1)->textUtf8(), "typed");
  EXPECT_EQ(view<NativeTextView>(2)->text(), "value");
}

TEST_F(TreeDispatcherTest, AppendToAWidgetWithoutElementTypeReparentsPlainly) {
  // Ids 1 and 2 have widgets but no element type, so AppendChildren only reparents; child 99 has
  // no widget and changes nothing.
  apply({C::CreateTextNode{1, "t"}, C::CreatePlaceholder{2}, C::CreateNativeView{3},
         C::CreateNativeView{4}, C::AppendChildren{1, {3}}, C::AppendChildren{2, {4, 99}}});
  EXPECT_EQ(view(3)->parentWidget(), view(1));
  EXPECT_EQ(view(4)->parentWidget(), view(2));
}

TEST_F(TreeDispatcherTest, AWidgetNeverGoesInsideItself) {
  // This builds the chain 1 holds 2 holds 3. Each later command would make a cycle: 1 under 3, 2
  // under itself, 1 beside 3 under 2, and 2 beside 3 under 2. So each is refused and the chain
  // stays as built.
  apply({C::CreateNativeView{1}, C::CreateNativeView{2}, C::CreateNativeView{3},
         C::AppendChildren{1, {2}}, C::AppendChildren{2, {3}}, C::AppendChildren{3, {1}},
         C::AppendChildren{2, {2}}, C::InsertAfter{0, 1, 3}, C::InsertBefore{0, 2, 3}});
  EXPECT_EQ(view(1)->parentWidget(), nullptr);
  EXPECT_EQ(view(2)->parentWidget(), view(1));
  EXPECT_EQ(view(3)->parentWidget(), view(2));
}

TEST_F(TreeDispatcherTest, AttachingShowsWidgetsButPlaceholdersStayHidden) {
  // Moving 2 and 3 from 1 to 4 reparents them, which makes Qt hide them. The attach shows 2 again,
  // but 3 keeps its intended-hidden flag as a placeholder.
  apply({C::CreateNativeView{1}, C::CreateNativeView{2}, C::CreatePlaceholder{3},
         C::AppendChildren{1, {2, 3}}, C::CreateNativeView{4}, C::AppendChildren{4, {2, 3}}});
  EXPECT_FALSE(view(2)->isHidden());
  EXPECT_TRUE(view(3)->isHidden());
  EXPECT_FALSE(view(1)->isVisible()) << "a widget without parent is never shown";
}

TEST_F(TreeDispatcherTest, InsertsFollowTheAnchorInTheStackingOrder) {
  struct Case {
    const char* name;
    core::RenderCommand insert;
    std::vector<core::ElementId> order;
  };
  // The middle field is the child and the last field is the anchor. In the moving-a-sibling case,
  // 2 leaves the bottom and goes directly above 4. With an anchor that has no widget, 9 never
  // joins 1.
  const Case cases[] = {
      {"after the first", C::InsertAfter{0, 9, 2}, {2, 9, 3, 4}},
      {"after the last", C::InsertAfter{0, 9, 4}, {2, 3, 4, 9}},
      {"before the first", C::InsertBefore{0, 9, 2}, {9, 2, 3, 4}},
      {"before the last", C::InsertBefore{0, 9, 4}, {2, 3, 9, 4}},
      {"moving a sibling", C::InsertAfter{0, 2, 4}, {3, 4, 2}},
      {"anchor without widget", C::InsertAfter{0, 9, 77}, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Remove 1 takes its subtree, and Remove 9 covers the cases where 9 stayed outside it. On the
    // first pass neither id exists yet, so both removes change nothing.
    apply({C::Remove{1}, C::Remove{9}, C::CreateNativeView{1}, C::CreateNativeView{2},
           C::CreateNativeView{3}, C::CreateNativeView{4}, C::CreateNativeView{9},
           C::AppendChildren{1, {2, 3, 4}}, c.insert});
    EXPECT_EQ(childIds(1, {2, 3, 4, 9}), c.order);
  }
}

TEST_F(TreeDispatcherTest, InsertAfterAnAnchorWithoutParentLeavesTheChildWhereItWas) {
  // Anchor 3 has no parent, so the insert changes nothing and 2 stays under 1.
  apply({C::CreateNativeView{1}, C::CreateNativeView{2}, C::CreateNativeView{3},
         C::AppendChildren{1, {2}}, C::InsertAfter{0, 2, 3}});
  EXPECT_EQ(view(2)->parentWidget(), view(1));
}

TEST_F(TreeDispatcherTest, ReplaceWithPutsTheNewWidgetsInListOrder) {
  // Replacing 3 by [5, 6] puts 5 and then 6 where 3 was, between 2 and 4, and takes 3's entry out
  // at once.
  apply({C::CreateNativeView{1}, C::CreateNativeView{2}, C::CreateNativeView{3},
         C::CreateNativeView{4}, C::CreateNativeView{5}, C::CreateNativeView{6},
         C::AppendChildren{1, {2, 3, 4}}, C::ReplaceWith{3, {5, 6}}});
  EXPECT_EQ(childIds(1, {2, 3, 4, 5, 6}), (std::vector<core::ElementId>{2, 5, 6, 4}));
  EXPECT_EQ(state.view(3), nullptr);
}

TEST_F(TreeDispatcherTest, RemovingAnElementDestroysItsWholeSubtree) {
  apply({C::CreateNativeView{1}, C::CreateNativeView{2}, C::CreateNativeButton{3},
         C::AddEventListener{3, EventKind::click}, C::AppendChildren{2, {3}},
         C::AppendChildren{1, {2}}});
  // A QPointer goes null when its widget is deleted, which shows whether the nested button was
  // destroyed.
  QPointer<QWidget> button = view(3);
  apply({C::Remove{2}});
  // The widgets outlive the remove until the deferred deletes run.
  runDeferredDeletes();

  EXPECT_TRUE(button.isNull());
  EXPECT_EQ(state.view(2), nullptr);
  EXPECT_EQ(state.view(3), nullptr);
  EXPECT_EQ(state.viewCount(), 1u);
  // Later commands for the gone ids change nothing.
  apply({C::AttributeNativeButtonLabel{3, "x"}, C::ApplyLayout{3, 0, 0, 1, 1},
         C::AppendChildren{3, {1}}, C::Remove{3}});
  EXPECT_EQ(view(1)->parentWidget(), nullptr);
}

TEST_F(TreeDispatcherTest, RemovingAWindowClosesTheWindowsInsideIt) {
  apply({C::CreateDesktopNativeRoot{1}, C::CreateDesktopNativeWindow{2},
         C::AttributeDesktopNativeWindowWindowId{2, "home"}, C::CreateNativeView{3},
         C::CreateDesktopNativeWindow{4}, C::AttributeDesktopNativeWindowWindowId{4, "profile"},
         C::AttributeDesktopNativeWindowParentWindowId{4, "home"},
         C::AppendChildren{3, {4}}, C::AppendChildren{2, {3}}, C::AppendChildren{1, {2}}});
  QPointer<WindowContentView> home = windowOf(2);
  QPointer<WindowContentView> profile = windowOf(4);
  ASSERT_TRUE(profile && profile->isVisible());

  apply({C::Remove{2}});
  // Window 4 sits inside home through view 3 and names home as its parent window. Removing 2 hides
  // both windows and empties the registry at once, while the window objects go only with the
  // deferred deletes.
  EXPECT_FALSE(home->isVisible());
  EXPECT_FALSE(profile->isVisible());
  EXPECT_EQ(state.windowRegistry().size(), 0u);
  EXPECT_EQ(state.view(4), nullptr);

  runDeferredDeletes();
  EXPECT_TRUE(home.isNull());
  EXPECT_TRUE(profile.isNull());
}

TEST_F(TreeDispatcherTest, ACreateForAKnownIdReplacesTheEntryAndLeavesTheOldWidget) {
  apply({C::CreateNativeView{1}, C::CreateNativeText{2}, C::AppendChildren{1, {2}}});
  QPointer<QWidget> old = view(2);
  // Id 2 already has a text widget; the new create points the entry at a new button and leaves the
  // old widget under 1.
  apply({C::CreateNativeButton{2}});

  ASSERT_FALSE(old.isNull());
  EXPECT_EQ(old->parentWidget(), view(1));
  EXPECT_NE(view<NativeButtonView>(2), nullptr);
  EXPECT_EQ(state.tagOf(2), "nativebutton");
  // The old widget going later does not take the new entry with it.
  delete old.data();
  EXPECT_NE(view<NativeButtonView>(2), nullptr);
}

TEST_F(TreeDispatcherTest, UnknownIdsAndTagsWithoutTypeChangeNothing) {
  // The camera tag has no element type, so its attribute and listener change nothing, while its
  // create still makes the one entry counted below. Id 42 never exists, so every command that
  // names it is a no-op.
  apply({C::CreateNativeCamera{1}, C::AttributeNativeCameraDeviceId{1, "cam"},
         C::AddEventListener{1, EventKind::qrDetected}, C::AttributeNativeButtonLabel{42, "x"},
         C::RemoveEventListener{42, EventKind::click}, C::SetText{42, "x"},
         C::DebugLayoutInfo{1, 2, 3, {}}, C::Remove{42}, C::ReplaceWith{42, {1}}});
  EXPECT_EQ(state.viewCount(), 1u);
  EXPECT_TRUE(sink.events.empty());
}

// A burst of keys into a large note while the core echoes each `input` in a batch of its own
// (each with the whole note, and the placeholder it shows): the batches wait for the main
// thread, but only the newest value of the text area waits with them, not a copy of the note
// per key. Once applied, the text is what was typed, the caret is at its end, and every other
// command of the batches took effect.
TEST_F(TreeDispatcherTest, ABurstOfKeysLeavesOneValueOfTheNoteWaiting) {
  std::string note;
  while (note.size() < (64u << 10)) note += "a line of a large note, typed long ago\n";
  constexpr int kKeys = 100;
  apply({C::CreateNativeTextArea{1}, C::AddEventListener{1, EventKind::input},
         C::AttributeNativeTextAreaValue{1, {note, 0}}});
  auto* area = view<NativeTextAreaView>(1);
  ASSERT_NE(area, nullptr);
  // The caret goes to the end so the keys append to the note.
  area->moveCursor(QTextCursor::End);
  int echoed = 0;
  // Each key raises one input event. The reaction queues a batch with a new placeholder and the
  // whole current value. processBatch returns without applying it, so the batches pile up during
  // keyClicks.
  sink.onEvent = [&](const core::ShellEvent& event) {
    const auto* input = event.get_if<core::ShellEvent::Input>();
    if (input == nullptr) return;
    ++echoed;
    dispatcher.processBatch(
        {C::AttributeNativeTextAreaPlaceholder{1, "echo " + std::to_string(input->sequence)},
         C::AttributeNativeTextAreaValue{1, {input->value, input->sequence}}},
        true);
  };
  QString burst;
  for (int i = 0; i < kKeys; ++i) burst += QChar(u'a' + i % 26);
  QTest::keyClicks(area, burst);
  sink.onEvent = nullptr;
  ASSERT_EQ(echoed, kKeys);
  // All 100 batches are queued, yet text area 1 has only its newest value waiting.
  EXPECT_EQ(dispatcher.waitingTextAreaValues(), 1u);

  drainMainThread();
  EXPECT_EQ(dispatcher.waitingTextAreaValues(), 0u);
  const std::string typed = note + burst.toStdString();
  // Only the newest value is applied, and it equals the note plus the burst, so neither the text
  // nor the caret rolls back.
  EXPECT_TRUE(area->textUtf8() == typed) << "the text differs from what was typed";
  EXPECT_EQ(area->textCursor().position(), static_cast<int>(typed.size()));
  // The last batch's placeholder wins, naming the sequence of the newest input the area sent.
  EXPECT_EQ(area->placeholder(), QString("echo %1").arg(area->sentInputs()));
}

}  // namespace
}  // namespace shell
