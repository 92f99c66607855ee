#include "shell/renderer/containerElements/window_element.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "shell/testing/renderer_fixture.h"
#include "shell/testing/shell_log_capture.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;

class WindowElementTest : public testing::RendererFixture {
 protected:
  static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(WindowElementTest, WithoutInitialGeometryA800x600WindowIsCentred) {
  apply({C::CreateDesktopNativeWindow{1}});
  WindowContentView* window = windowOf(1);
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(800, 600));
  EXPECT_EQ(window->windowTitle(), "Velmorant");
  const QRect area = available();
  EXPECT_EQ(window->pos(), QPoint(area.x() + area.width() / 2 - 400,
                                  area.y() + area.height() / 2 - 300));
}

TEST_F(WindowElementTest, InitialGeometryTakesTheFirstUsableValueOfEach) {
  struct Case {
    const char* name;
    std::vector<std::string> widths;
    int expected;
  };
  const Case cases[] = {
      {"not a number, then a number", {"abc", "500.0"}, 500},
      {"the first number wins", {"500.0", "700.0"}, 500},
      {"leading blank", {" 300", "320"}, 320},
      {"trailing text", {"300px", "330"}, 330},
      {"zero", {"0", "340"}, 340},
      {"negative", {"-10", "350"}, 350},
      {"not finite", {"inf", "nan", "360"}, 360},
      {"nothing usable", {"", "-1"}, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeWindowView proxy(state.windowRegistry(), nullptr);
    for (const std::string& width : c.widths) {
      WindowElement().applyAttribute(&proxy, "initial_width", width, state);
    }
    EXPECT_EQ(proxy.initialWidth().value_or(800), c.expected);
  }
}

TEST_F(WindowElementTest, AGivenXWithoutYCentresOnlyVertically) {
  apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowInitialX{1, 12},
         C::AttributeDesktopNativeWindowInitialWidth{1, 200},
         C::AttributeDesktopNativeWindowInitialHeight{1, 100}});
  WindowContentView* window = windowOf(1);
  EXPECT_EQ(window->size(), QSize(200, 100));
  EXPECT_EQ(window->pos(), QPoint(12, available().y() + available().height() / 2 - 50));
}

TEST_F(WindowElementTest, AWindowIsPlacedAndShownOnlyOnce) {
  testing::ShellLogCapture log;
  apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowInitialX{1, 10},
         C::AttributeDesktopNativeWindowInitialY{1, 20},
         C::AttributeDesktopNativeWindowInitialWidth{1, 300},
         C::AttributeDesktopNativeWindowInitialHeight{1, 200}});
  EXPECT_TRUE(log.contains("WindowElement.finalize: showing window at (10.0, 20.0) size 300.0x200.0"));
  WindowContentView* window = windowOf(1);
  EXPECT_EQ(window->pos(), QPoint(10, 20)) << "the frame's top left";
  EXPECT_EQ(window->size(), QSize(300, 200));

  // The user moves it and hides it (as minimising does); a later pass leaves it alone.
  window->move(50, 60);
  window->hide();
  apply({C::CreateNativeView{2}, C::AppendChildren{1, {2}}});
  state.markDirty(1);
  apply({});
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->pos(), QPoint(50, 60));
}

TEST_F(WindowElementTest, TheCloseButtonReportsCloseAndKeepsTheWindowOpen) {
  apply({C::CreateDesktopNativeWindow{1}, C::AddEventListener{1, EventKind::close}});
  sink.events.clear();
  WindowContentView* window = windowOf(1);

  EXPECT_FALSE(window->close());

  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0], core::ShellEvent(core::ShellEvent::Close{1}));
}

TEST_F(WindowElementTest, RemovingTheElementClosesTheWindowWithoutReportingClose) {
  apply({C::CreateDesktopNativeWindow{1}, C::AddEventListener{1, EventKind::close},
         C::AttributeDesktopNativeWindowWindowId{1, "home"}});
  sink.events.clear();
  QPointer<WindowContentView> window = windowOf(1);

  apply({C::Remove{1}});
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(state.windowRegistry().find("home"), nullptr);

  runDeferredDeletes();
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(WindowElementTest, SizesAreReportedOnceEachAndOnlyWithACloseListener) {
  apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowInitialWidth{1, 300},
         C::AttributeDesktopNativeWindowInitialHeight{1, 200},
         C::CreateDesktopNativeWindow{2}});
  // Window 2 has no close listener: it never reports.
  windowOf(2)->resize(310, 210);
  EXPECT_TRUE(sink.events.empty());

  dispatcher.apply(C::AddEventListener{1, EventKind::close});
  WindowContentView* window = windowOf(1);
  window->resize(320, 220);
  window->resize(320, 220);
  window->resize(0, 220);
  window->resize(330, 230);
  const std::vector<core::ShellEvent> expected = {
      core::ShellEvent::WindowResize{1, 320, 220},
      core::ShellEvent::WindowResize{1, 330, 230},
  };
  EXPECT_EQ(sink.events, expected);
}

TEST_F(WindowElementTest, TheLaterWindowWithAnIdOwnsTheRegistryEntry) {
  apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowWindowId{1, "home"},
         C::CreateDesktopNativeWindow{2}, C::AttributeDesktopNativeWindowWindowId{2, "home"},
         C::AttributeDesktopNativeWindowWindowId{2, "other"}});
  EXPECT_EQ(state.windowRegistry().find("home"), view(2));
  EXPECT_EQ(state.windowRegistry().find("other"), nullptr) << "the id is set once";

  apply({C::Remove{1}});
  EXPECT_EQ(state.windowRegistry().find("home"), view(2));
}

TEST_F(WindowElementTest, AChildWindowIsTransientForItsParentFromTheSameBatch) {
  testing::ShellLogCapture log;
  apply({C::CreateDesktopNativeWindow{2}, C::AttributeDesktopNativeWindowParentWindowId{2, "home"},
         C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowWindowId{1, "home"}});
  WindowContentView* child = windowOf(2);
  EXPECT_EQ(child->parentWidget(), windowOf(1));
  EXPECT_TRUE(child->isWindow());
  EXPECT_TRUE(child->isVisible());
  ASSERT_NE(child->windowHandle(), nullptr);
  EXPECT_EQ(child->windowHandle()->transientParent(), windowOf(1)->windowHandle());
  EXPECT_TRUE(log.contains("WindowElement.finalize: attached as child of 'home'"));
}

TEST_F(WindowElementTest, AParentIdWithoutWindowLeavesTheWindowOnItsOwn) {
  apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowParentWindowId{1, "x"}});
  EXPECT_EQ(windowOf(1)->parentWidget(), nullptr);
  EXPECT_TRUE(windowOf(1)->isVisible());
}

TEST_F(WindowElementTest, TitlesAreShownAsGiven) {
  struct Case {
    const char* title;
  };
  const Case cases[] = {{"Home"}, {"Notes [*] draft"}, {"[*][*]"}, {"a & b"}, {""}};
  apply({C::CreateDesktopNativeWindow{1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    apply({C::AttributeDesktopNativeWindowTitle{1, c.title}});
    EXPECT_EQ(windowOf(1)->windowHandle()->title(), QString::fromUtf8(c.title));
  }
}

TEST_F(WindowElementTest, ChildrenGoIntoTheWrapperThatCoversTheWindow) {
  apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowInitialWidth{1, 300},
         C::AttributeDesktopNativeWindowInitialHeight{1, 200}, C::CreateNativeView{2},
         C::AppendChildren{1, {2}}});
  WindowContentView* window = windowOf(1);
  EXPECT_EQ(view(2)->parentWidget(), window->safeAreaWrapper());
  EXPECT_EQ(window->safeAreaWrapper()->geometry(), QRect(0, 0, 300, 200));
  window->resize(400, 250);
  EXPECT_EQ(window->safeAreaWrapper()->geometry(), QRect(0, 0, 400, 250));
}

}  // namespace
}  // namespace shell
