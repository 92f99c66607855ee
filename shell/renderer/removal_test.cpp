// Removal of elements while handlers of theirs are still on the stack: a batch applied inside
// an event loop that a handler started (a drag from a text area runs QDrag::exec) must not
// delete the widget under that handler, and a removed element must be unreachable at once.
#include <gtest/gtest.h>

#include <QPointer>
#include <memory>

#include "shell/renderer/elements/native_button_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/renderer/renderer_state.h"
#include "shell/renderer/tree_dispatcher.h"
#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using core::EventKind;
using core::ShellEvent;
using testing::C;

class RemovalTest : public testing::RendererFixture {};

TEST_F(RemovalTest, ATextAreaRemovedInsideALoopThatItsHandlerStartedOutlivesTheHandler) {
  apply({C::CreateNativeView{1}, C::CreateNativeTextArea{2},
         C::AddEventListener{2, EventKind::input}, C::AppendChildren{1, {2}}});
  auto* area = view<NativeTextAreaView>(2);
  const QPointer<NativeTextAreaView> alive = area;

  // Selecting the text starts a loop of its own, as a drag from the text area does; the batch
  // that removes the text area is applied inside it, and a drop arrives in it afterwards.
  QObject context;
  QObject::connect(area, &QPlainTextEdit::selectionChanged, &context, [&] {
    QObject::disconnect(area, nullptr, &context, nullptr);
    runNestedLoop({
        [&] { dispatcher.processBatch({C::Remove{2}}, true); },
        [&] {
          EXPECT_EQ(state.view(2), nullptr);
          ASSERT_FALSE(alive.isNull()) << "deleted under the handler that runs the loop";
          EXPECT_EQ(state.removedWidgets().heldCount(), 1u) << "not even handed to deleteLater";
          EXPECT_TRUE(area->isHidden());
          EXPECT_EQ(area->parentWidget(), nullptr);
          area->moveCursor(QTextCursor::End);
          area->insertPlainText(" dropped");
        },
        [] {},
    });
    // Back in the handler after the loop: the widget is still there.
    EXPECT_EQ(area->toPlainText(), "typed dropped");
  });

  runInApplicationLoop(
      [&] {
        area->insertPlainText("typed");
        area->selectAll();
      },
      [&] { return alive.isNull(); });

  EXPECT_TRUE(alive.isNull()) << "deleted once the application's loop has control again";
  // The drop into the removed text area reached nobody.
  EXPECT_EQ(sink.events, (std::vector<ShellEvent>{ShellEvent::Input{2, "typed", 1}}));
  EXPECT_EQ(state.removedWidgets().pendingCount(), 0u);
}

TEST_F(RemovalTest, AWindowRemovedInsideALoopThatItsCloseHandlerStartedOutlivesTheHandler) {
  apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowWindowId{1, "home"},
         C::AddEventListener{1, EventKind::close}, C::CreateNativeButton{2},
         C::AddEventListener{2, EventKind::click}, C::AppendChildren{1, {2}}});
  WindowContentView* window = windowOf(1);
  auto* button = view<NativeButtonView>(2);
  const QPointer<WindowContentView> alive = window;
  ASSERT_TRUE(window->isVisible());
  sink.events.clear();

  // The core answers the close button from inside a loop that the close handler runs.
  sink.onEvent = [&](const ShellEvent& event) {
    if (event.get_if<ShellEvent::Close>() == nullptr) return;
    runNestedLoop({
        [&] { dispatcher.processBatch({C::Remove{1}}, true); },
        [&] {
          EXPECT_EQ(state.view(1), nullptr);
          EXPECT_EQ(state.view(2), nullptr);
          EXPECT_EQ(state.windowRegistry().find("home"), nullptr);
          ASSERT_FALSE(alive.isNull()) << "deleted under the handler that runs the loop";
          EXPECT_FALSE(window->isVisible());
          button->click();  // a click on the removed window's button reaches nobody
        },
        [] {},
    });
    // Back in the handler after the loop: the window is still there.
    EXPECT_EQ(window->windowTitle(), "Velmorant");
    EXPECT_EQ(button->window(), window);
  };

  runInApplicationLoop([&] { window->close(); }, [&] { return alive.isNull(); });

  EXPECT_TRUE(alive.isNull()) << "deleted once the application's loop has control again";
  EXPECT_EQ(sink.events, (std::vector<ShellEvent>{ShellEvent::Close{1}}));
}

TEST_F(RemovalTest, ARemovedElementIsUnreachableAtOnceAndDeletedLater) {
  struct Case {
    const char* name;
    core::RenderCommand removal;
  };
  const Case cases[] = {
      {"remove", C::Remove{2}},
      {"replace", C::ReplaceWith{2, {9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // View 1 holds view 2, which holds button 3 and the stand-in of window 4 ("profile"), whose
    // window holds text area 5; view 9 waits outside.
    apply({C::CreateNativeView{1}, C::CreateNativeView{2}, C::CreateNativeButton{3},
           C::AttributeNativeButtonLabel{3, "Save"}, C::AddEventListener{3, EventKind::click},
           C::CreateDesktopNativeWindow{4}, C::AttributeDesktopNativeWindowWindowId{4, "profile"},
           C::CreateNativeTextArea{5}, C::AddEventListener{5, EventKind::input},
           C::AppendChildren{4, {5}}, C::AppendChildren{2, {3, 4}}, C::CreateNativeView{9},
           C::AppendChildren{1, {2}}});
    const QPointer<QWidget> removed = view(2);
    const QPointer<NativeButtonView> button = view<NativeButtonView>(3);
    const QPointer<WindowContentView> profile = windowOf(4);
    const QPointer<NativeTextAreaView> area = view<NativeTextAreaView>(5);
    ASSERT_TRUE(profile && profile->isVisible());
    sink.events.clear();

    // Later commands of the same batch that name the removed elements change nothing.
    apply({c.removal, C::AttributeNativeButtonLabel{3, "late"},
           C::AttributeNativeTextAreaValue{5, {"late"}}, C::AppendChildren{3, {9}}});

    for (const core::ElementId id : {2, 3, 4, 5}) EXPECT_EQ(state.view(id), nullptr) << id;
    EXPECT_NE(state.view(1), nullptr);
    EXPECT_NE(state.view(9), nullptr);
    EXPECT_EQ(state.windowRegistry().find("profile"), nullptr);
    ASSERT_FALSE(removed.isNull()) << "deleted at once";
    EXPECT_TRUE(removed->isHidden());
    EXPECT_EQ(removed->parentWidget(), nullptr);
    EXPECT_FALSE(profile->isVisible());
    EXPECT_EQ(button->label(), "Save");
    EXPECT_TRUE(area->toPlainText().isEmpty());
    EXPECT_NE(view(9)->parentWidget(), button.data());
    EXPECT_EQ(state.removedWidgets().pendingCount(), 1u);

    // Until they are deleted, their events reach nobody.
    button->click();
    area->insertPlainText("typed");
    EXPECT_TRUE(sink.events.empty());

    runDeferredDeletes();
    EXPECT_TRUE(removed.isNull());
    EXPECT_TRUE(button.isNull());
    EXPECT_TRUE(profile.isNull());
    EXPECT_TRUE(area.isNull());
    EXPECT_EQ(state.removedWidgets().pendingCount(), 0u);
    apply({C::Remove{1}, C::Remove{9}});
    runDeferredDeletes();
    ASSERT_EQ(state.viewCount(), 0u);
  }
}

TEST_F(RemovalTest, AnIdCreatedAgainAfterItsRemovalReportsEventsAgain) {
  apply({C::CreateNativeButton{1}, C::AddEventListener{1, EventKind::click}, C::Remove{1},
         C::CreateNativeButton{1}, C::AddEventListener{1, EventKind::click}});
  view<NativeButtonView>(1)->click();
  EXPECT_EQ(sink.events, (std::vector<ShellEvent>{ShellEvent::Click{1}}));
}

TEST_F(RemovalTest, RemovedWidgetsNotYetDeletedGoWithTheRendererState) {
  testing::RecordingEventSink otherSink;
  auto other = std::make_unique<RendererState>(otherSink);
  TreeDispatcher otherDispatcher(*other);
  otherDispatcher.applyBatch({C::CreateNativeView{1}, C::CreateNativeTextArea{2},
                              C::CreateDesktopNativeWindow{3}, C::AppendChildren{1, {2, 3}}},
                             true);
  const std::vector<QPointer<QWidget>> removed = {
      other->view(2), other->view(3), qobject_cast<NativeWindowView*>(other->view(3))->managedWindow()};
  otherDispatcher.applyBatch({C::Remove{2}, C::Remove{3}}, true);
  ASSERT_EQ(other->removedWidgets().pendingCount(), 2u);

  other.reset();  // no event loop runs afterwards: nothing may be left behind
  for (const QPointer<QWidget>& widget : removed) EXPECT_TRUE(widget.isNull());
}

}  // namespace
}  // namespace shell
