#include "shell/renderer/elements/native_topbar_element.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>
#include <cstdlib>

#include "shell/renderer/elements/topbar_overflow.h"
#include "shell/renderer/elements/topbar_spinner.h"
#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using core::EventKind;
using core::TopbarItemKind;
using core::TopbarItemOverflow;
using core::TopbarItemPlacement;
using testing::C;

const QString kFlex = QLatin1String(kFlexibleSpaceIdentifier);

class NativeTopbarElementTest : public testing::RendererFixture {
 protected:
  // Window 1 (600 wide, reporting its size) holding topbar 2.
  void makeWindowWithTopbar(int width = 600) {
    apply({C::CreateDesktopNativeWindow{1},
           C::AttributeDesktopNativeWindowInitialWidth{1, double(width)},
           C::AttributeDesktopNativeWindowInitialHeight{1, 400},
           C::AddEventListener{1, EventKind::close}, C::CreateNativeTopbar{2},
           C::AppendChildren{1, {2}}});
  }

  // Item `id` appended to topbar 2.
  std::vector<core::RenderCommand> item(core::ElementId id, TopbarItemPlacement placement,
                                        TopbarItemKind kind) {
    return {C::CreateNativeTopbarItem{id}, C::AttributeNativeTopbarItemPlacement{id, placement},
            C::AttributeNativeTopbarItemKind{id, std::move(kind)}, C::AppendChildren{2, {id}}};
  }

  static std::vector<core::RenderCommand> concat(
      std::initializer_list<std::vector<core::RenderCommand>> parts) {
    std::vector<core::RenderCommand> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  void layOut() {
    apply({C::ApplyLayout{2, 0, 0, 600, 40}});
    drainMainThread();
  }

  NativeTopbarView* topbar() { return view<NativeTopbarView>(2); }
  TopbarBar* bar() { return topbar()->toolbar(); }
  QString idOf(core::ElementId id) { return view<NativeTopbarItemView>(id)->identifier(); }
  std::vector<core::ShellEvent> activations() const {
    std::vector<core::ShellEvent> found;
    for (const core::ShellEvent& event : sink.events) {
      if (std::holds_alternative<core::ShellEvent::TopbarItemActivate>(event.value)) {
        found.push_back(event);
      }
    }
    return found;
  }
  QWidget* barWidget(core::ElementId id) {
    for (const TopbarBarItem& entry : bar()->items()) {
      if (entry.identifier == idOf(id)) return entry.view;
    }
    return nullptr;
  }
};

TEST_F(NativeTopbarElementTest, SectionsAndTheTitleLabel) {
  makeWindowWithTopbar();
  apply(concat({item(3, TopbarItemPlacement::leading, TopbarItemKind::Button{"A"}),
                item(4, TopbarItemPlacement::center, TopbarItemKind::Label{"T"}),
                item(5, TopbarItemPlacement::trailing, TopbarItemKind::Button{"B"}),
                item(6, TopbarItemPlacement::center, TopbarItemKind::Button{"C"})}));
  layOut();
  EXPECT_EQ(windowOf(1)->toolbar(), bar());
  EXPECT_EQ(bar()->identifiers(), (std::vector<QString>{idOf(3), kFlex, idOf(5)}));
  EXPECT_EQ(windowOf(1)->windowTitle(), "T");

  // Without the label the centre items show between two flexible spaces; the title stays.
  apply({C::Remove{4}});
  drainMainThread();
  EXPECT_EQ(bar()->identifiers(), (std::vector<QString>{idOf(3), kFlex, idOf(6), kFlex, idOf(5)}));
  EXPECT_EQ(windowOf(1)->windowTitle(), "T");
}

TEST_F(NativeTopbarElementTest, AReconcileRebuildsOnlyWhenTheFingerprintChanges) {
  makeWindowWithTopbar();
  apply(concat({item(3, TopbarItemPlacement::leading, TopbarItemKind::Button{"a|b"}),
                item(4, TopbarItemPlacement::center, TopbarItemKind::Label{"T"})}));
  layOut();
  const int builds = bar()->rebuildCount();
  EXPECT_FALSE(topbar()->reconcileScheduled());

  // The same values again: no rebuild, but the title is set again.
  windowOf(1)->setWindowTitle("other");
  apply({C::AttributeNativeTopbarItemKind{3, TopbarItemKind::Button{"a|b"}},
         C::AttributeNativeTopbarItemPlacement{3, TopbarItemPlacement::leading}});
  drainMainThread();
  EXPECT_EQ(bar()->rebuildCount(), builds);
  EXPECT_EQ(windowOf(1)->windowTitle(), "T");

  // Texts that a joined fingerprint could confuse still rebuild, once per batch.
  apply({C::AttributeNativeTopbarItemKind{3, TopbarItemKind::Button{"a"}},
         C::AttributeNativeTopbarItemKind{4, TopbarItemKind::Label{"|b"}},
         C::AttributeNativeTopbarItemKind{4, TopbarItemKind::Label{"T|b"}}});
  drainMainThread();
  EXPECT_EQ(bar()->rebuildCount(), builds + 1);
  EXPECT_EQ(qobject_cast<QToolButton*>(barWidget(3))->text(), "a");
  EXPECT_EQ(windowOf(1)->windowTitle(), "T|b");

  // The overflow alone does not rebuild.
  apply({C::AttributeNativeTopbarItemOverflow{3, TopbarItemOverflow::Collapsible{10}}});
  drainMainThread();
  EXPECT_EQ(bar()->rebuildCount(), builds + 1);
  EXPECT_EQ(view<NativeTopbarItemView>(3)->visibilityPriority(), -10);
}

TEST_F(NativeTopbarElementTest, ActivationNeedsAListenerAndAnEnabledItem) {
  makeWindowWithTopbar();
  apply(concat({item(3, TopbarItemPlacement::leading, TopbarItemKind::Button{"Sync"}),
                item(4, TopbarItemPlacement::trailing, TopbarItemKind::Button{"Off"})}));
  apply({C::AddEventListener{3, EventKind::topbarItemActivate},
         C::AttributeNativeTopbarItemDisabled{4, false}});
  layOut();
  qobject_cast<QToolButton*>(barWidget(3))->click();
  qobject_cast<QToolButton*>(barWidget(4))->click();  // enabled, but nobody listens
  EXPECT_EQ(activations(),
            (std::vector<core::ShellEvent>{core::ShellEvent::TopbarItemActivate{3}}));

  apply({C::AttributeNativeTopbarItemDisabled{3, true}});
  drainMainThread();
  auto* disabled = qobject_cast<QToolButton*>(barWidget(3));
  EXPECT_FALSE(disabled->isEnabled());
  view<NativeTopbarItemView>(3)->activateItem();  // a click that still arrives
  EXPECT_EQ(activations().size(), 1u);
}

// The spinner of a loading button turns while it is shown: a running timer steps it, each
// step draws it differently, and it stops when the spinner is hidden. The test fires the
// timer's steps itself.
TEST_F(NativeTopbarElementTest, ALoadingButtonsSpinnerTurnsWhileItIsShown) {
  makeWindowWithTopbar();
  apply(concat({item(3, TopbarItemPlacement::leading, TopbarItemKind::Button{"Sync"})}));
  apply({C::AttributeNativeTopbarItemLoading{3, true}});
  layOut();
  QWidget* spinner = barWidget(3);
  ASSERT_NE(spinner, nullptr);
  ASSERT_TRUE(spinner->isVisible());
  EXPECT_EQ(spinner->size(), QSize(20, 20));
  QTimer* timer = nullptr;
  for (QTimer* candidate : spinner->findChildren<QTimer*>()) {
    if (candidate->isActive()) timer = candidate;
  }
  ASSERT_NE(timer, nullptr) << "nothing turns the spinner";

  std::vector<QImage> frames;
  for (int step = 0; step < 3; ++step) {
    frames.push_back(spinner->grab().toImage());
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
  }
  EXPECT_NE(frames[0], frames[1]);
  EXPECT_NE(frames[1], frames[2]);

  spinner->hide();
  EXPECT_FALSE(timer->isActive()) << "a hidden spinner goes on turning";
  spinner->show();
  EXPECT_TRUE(timer->isActive());
  windowOf(1)->hide();
  EXPECT_FALSE(timer->isActive()) << "the spinner of a hidden window goes on turning";
}

TEST_F(NativeTopbarElementTest, ANarrowWindowMovesCollapsibleItemsIntoTheOverflowMenu) {
  makeWindowWithTopbar();
  apply(concat({item(3, TopbarItemPlacement::leading, TopbarItemKind::Button{"Pinned one"}),
                item(4, TopbarItemPlacement::trailing, TopbarItemKind::Button{"Low priority"}),
                item(5, TopbarItemPlacement::trailing, TopbarItemKind::Button{"High priority"}),
                item(6, TopbarItemPlacement::trailing, TopbarItemKind::Button{"Delete"}),
                item(7, TopbarItemPlacement::trailing, TopbarItemKind::Button{"Busy"})}));
  apply({C::AttributeNativeTopbarItemOverflow{4, TopbarItemOverflow::Collapsible{200}},
         C::AttributeNativeTopbarItemOverflow{5, TopbarItemOverflow::Collapsible{1}},
         C::AttributeNativeTopbarItemOverflow{6, TopbarItemOverflow::Collapsible{100}},
         C::AttributeNativeTopbarItemOverflow{7, TopbarItemOverflow::Collapsible{100}},
         C::AttributeNativeTopbarItemRole{6, core::TopbarItemRole::destructive},
         C::AttributeNativeTopbarItemLoading{7, true},
         C::AddEventListener{6, EventKind::topbarItemActivate},
         C::AddEventListener{7, EventKind::topbarItemActivate}});
  layOut();
  EXPECT_FALSE(bar()->overflowButton()->isVisible());
  auto* spinner = qobject_cast<TopbarSpinner*>(barWidget(7));
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->size(), QSize(20, 20));
  // Placed by its fixed size, centred on the bar: it takes only its own width, so it ends
  // where the button in its place ends.
  EXPECT_LE(std::abs(spinner->y() * 2 + spinner->height() - bar()->height()), 1);
  const int spinnerEnd = spinner->geometry().right();
  apply({C::AttributeNativeTopbarItemLoading{7, false}});
  drainMainThread();
  EXPECT_EQ(barWidget(7)->geometry().right(), spinnerEnd);
  apply({C::AttributeNativeTopbarItemLoading{7, true}});
  drainMainThread();
  ASSERT_NE(qobject_cast<TopbarSpinner*>(barWidget(7)), nullptr);
  auto* destructiveButton = qobject_cast<QToolButton*>(barWidget(6));
  EXPECT_NE(destructiveButton->palette().color(QPalette::ButtonText), QColor(0xFF, 0x3B, 0x30));

  // Narrower: the highest collapse numbers leave first (the later one on a tie), the pinned
  // item never.
  const int fullWidth = bar()->width();
  windowOf(1)->resize(fullWidth / 2, windowOf(1)->height());
  EXPECT_TRUE(bar()->overflowButton()->isVisible());
  const auto visible = bar()->visibleIdentifiers();
  EXPECT_NE(std::find(visible.begin(), visible.end(), idOf(3)), visible.end());
  EXPECT_EQ(std::find(visible.begin(), visible.end(), idOf(4)), visible.end());
  const QList<QAction*> menu = bar()->overflowMenu()->actions();
  ASSERT_GE(menu.size(), 2);
  EXPECT_EQ(menu[0]->text(), "Low priority");
  EXPECT_TRUE(menu[0]->isEnabled() == false);  // no listener

  windowOf(1)->resize(60, windowOf(1)->height());
  const QList<QAction*> all = bar()->overflowMenu()->actions();
  ASSERT_EQ(all.size(), 4);  // everything but the pinned item, in bar order
  EXPECT_EQ(all[1]->text(), "High priority");
  auto* destructive = qobject_cast<QWidgetAction*>(all[2]);
  ASSERT_NE(destructive, nullptr);
  EXPECT_TRUE(destructive->isEnabled());
  auto* row = qobject_cast<QLabel*>(destructive->defaultWidget());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->palette().color(QPalette::WindowText), QColor(0xFF, 0x3B, 0x30));
  EXPECT_EQ(all[3]->text(), "Busy");
  EXPECT_FALSE(all[3]->isEnabled());  // loading
  destructive->trigger();
  EXPECT_EQ(activations().back(), (core::ShellEvent{core::ShellEvent::TopbarItemActivate{6}}));

  // A priority change applies at the next reconcile without a rebuild.
  const int builds = bar()->rebuildCount();
  apply({C::AttributeNativeTopbarItemOverflow{4, TopbarItemOverflow::Pinned{}}});
  drainMainThread();
  EXPECT_EQ(bar()->rebuildCount(), builds);
  const auto now = bar()->visibleIdentifiers();
  EXPECT_NE(std::find(now.begin(), now.end(), idOf(4)), now.end());
}

TEST_F(NativeTopbarElementTest, TheSeparatorIsCentredOnTheBarLikeTheButtons) {
  makeWindowWithTopbar();
  apply(concat({item(3, TopbarItemPlacement::trailing, TopbarItemKind::Button{"Profile"}),
                item(4, TopbarItemPlacement::trailing, TopbarItemKind::Separator{}),
                item(5, TopbarItemPlacement::trailing, TopbarItemKind::Button{"Logout"})}));
  layOut();
  QWidget* separator = barWidget(4);
  ASSERT_NE(separator, nullptr);
  EXPECT_EQ(separator->size(), QSize(1, 18));
  // Centred within a pixel (an odd difference in height cannot be split evenly).
  EXPECT_LE(std::abs(separator->y() * 2 + separator->height() - bar()->height()), 1);
  const QRect button = barWidget(3)->geometry();
  EXPECT_LE(std::abs(button.y() * 2 + button.height() - bar()->height()), 1);
  // It takes its own width between the buttons: the same room on both sides.
  EXPECT_EQ(separator->x() - (button.right() + 1),
            barWidget(5)->x() - (separator->geometry().right() + 1));
}

TEST_F(NativeTopbarElementTest, ATopbarLaidOutBeforeItsWindowAttachesOnTheNextTurn) {
  apply({C::CreateNativeTopbar{2}, C::ApplyLayout{2, 0, 0, 600, 40}});
  EXPECT_EQ(topbar()->attachedWindow(), nullptr);
  apply({C::CreateDesktopNativeWindow{1}, C::AppendChildren{1, {2}}});
  drainMainThread();
  EXPECT_EQ(topbar()->attachedWindow(), windowOf(1));
  EXPECT_EQ(windowOf(1)->toolbar(), bar());
}

TEST_F(NativeTopbarElementTest, RemovalTakesTheBarOffAndTheClientAreaGrowsBack) {
  makeWindowWithTopbar();
  apply(item(3, TopbarItemPlacement::trailing, TopbarItemKind::Button{"B"}));
  layOut();
  WindowContentView* window = windowOf(1);
  const int barHeight = bar()->sizeHint().height();
  EXPECT_EQ(window->safeAreaWrapper()->height(), window->height() - barHeight);
  ASSERT_FALSE(sink.events.empty());
  EXPECT_EQ(sink.events.back(),
            (core::ShellEvent{core::ShellEvent::WindowResize{1, 600, double(400 - barHeight)}}));

  // A removed item leaves the bar.
  apply(item(4, TopbarItemPlacement::trailing, TopbarItemKind::Button{"C"}));
  drainMainThread();
  EXPECT_EQ(bar()->identifiers(), (std::vector<QString>{kFlex, kFlex, idOf(3), idOf(4)}));
  const QPointer<NativeTopbarItemView> removed = view<NativeTopbarItemView>(3);
  apply({C::Remove{3}});
  drainMainThread();
  EXPECT_EQ(bar()->identifiers(), (std::vector<QString>{kFlex, kFlex, idOf(4)}));
  // It leaves the bar at once, not when it is deleted later.
  ASSERT_FALSE(removed.isNull());
  for (const TopbarBarItem& entry : bar()->items()) EXPECT_NE(entry.item.data(), removed.data());
  runDeferredDeletes();
  EXPECT_TRUE(removed.isNull());
  bar()->relayout();

  apply({C::Remove{2}});
  EXPECT_EQ(window->toolbar(), nullptr);
  EXPECT_EQ(window->safeAreaWrapper()->height(), window->height());
  EXPECT_EQ(sink.events.back(), (core::ShellEvent{core::ShellEvent::WindowResize{1, 600, 400}}));
}

TEST(TopbarOverflowTest, LowestPriorityLeavesFirstAndTheLaterOneOnATie) {
  struct Case {
    const char* name;
    std::vector<OverflowCandidate> items;
    int available;
    std::vector<bool> hidden;
  };
  const Case cases[] = {
      {"fits", {{50, -1}, {50, 1000}}, 100, {false, false}},
      {"lowest first", {{50, -1}, {50, -200}, {50, 1000}}, 130, {false, true, false}},
      {"tie: later first", {{50, -5}, {50, -5}, {50, 1000}}, 130, {false, true, false}},
      {"room for the button", {{50, -1}, {50, -2}, {50, 1000}}, 100, {true, true, false}},
      {"pinned never leave", {{50, 1000}, {50, 1000}}, 10, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(itemsToHide(c.items, c.available, 30), c.hidden);
  }
}

}  // namespace
}  // namespace shell
