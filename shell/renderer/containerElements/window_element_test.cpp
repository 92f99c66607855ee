#include "shell/renderer/containerElements/window_element.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include "shell/testing/renderer_fixture.h"
#include "shell/testing/shell_log_capture.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;

class WindowElementTest : public testing::RendererFixture {
 protected:
  static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
  // `frame` lies in `area` with as much room on either side, give or take a pixel.
  static bool centredAcross(const QRect& frame, const QRect& area) {
    return std::abs((frame.left() - area.left()) - (area.right() - frame.right())) <= 1;
  }
  static bool centredDown(const QRect& frame, const QRect& area) {
    return std::abs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= 1;
  }
};

TEST_F(WindowElementTest, WithoutInitialGeometryA800x600WindowIsCentred) {
  apply({C::CreateDesktopNativeWindow{1}});
  WindowContentView* window = windowOf(1);
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Velmorant");
  // 800 x 600, or as much of it as the screen holds with the frame.
  const QRect area = available();
  const QRect frame = window->frameGeometry();
  EXPECT_EQ(window->width(), std::min(800, area.width() - (frame.width() - window->width())));
  EXPECT_EQ(window->height(), std::min(600, area.height() - (frame.height() - window->height())));
  EXPECT_TRUE(centredAcross(frame, area));
  EXPECT_TRUE(centredDown(frame, area));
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
  EXPECT_EQ(window->pos().x(), 12) << "the frame's left edge";
  EXPECT_TRUE(centredDown(window->frameGeometry(), available()));
}

// Placement as a plain function: a frame like a window manager's (1 px at the sides, a 20 px
// title bar, 5 px at the bottom), screens smaller and larger than the window, and wanted
// places on and off the screen.
TEST(WindowPlacementTest, TheWholeFrameLiesOnTheArea) {
  const QMargins frame(1, 20, 1, 5);
  const std::optional<double> none;
  struct Case {
    const char* name;
    WindowPlacementRequest request;
    QMargins frame;
    WindowPlacement expected;
  };
  const Case cases[] = {
      {"a larger screen keeps the wanted size and place",
       {QSizeF(1200, 860), 360, 110, QRect(0, 0, 1920, 1080)}, frame, {{360, 110}, {1200, 860}}},
      {"a larger screen centres the frame of a window without a place",
       {QSizeF(800, 600), none, none, QRect(0, 0, 1920, 1080)}, frame, {{559, 228}, {800, 600}}},
      {"higher than a laptop screen, centred by the core on 1366 x 768",
       {QSizeF(1200, 860), 83, -16, QRect(0, 0, 1366, 768)}, frame, {{83, 0}, {1200, 743}}},
      {"higher than a 1280 x 720 screen", {QSizeF(1200, 860), 40, -40, QRect(0, 0, 1280, 720)},
       frame, {{40, 0}, {1200, 695}}},
      {"wider and higher than the screen", {QSizeF(1200, 860), -88, -130, QRect(0, 0, 1024, 600)},
       frame, {{0, 0}, {1022, 575}}},
      {"a frame that only just fits stays where it is",
       {QSizeF(1364, 743), 0, 0, QRect(0, 0, 1366, 768)}, frame, {{0, 0}, {1364, 743}}},
      {"the frame is counted: a window that fits only without it shrinks",
       {QSizeF(1366, 768), 0, 0, QRect(0, 0, 1366, 768)}, frame, {{0, 0}, {1364, 743}}},
      {"off the left and the bottom: centred in both directions",
       {QSizeF(400, 600), -500, 2000, QRect(0, 0, 1920, 1080)}, frame, {{759, 228}, {400, 600}}},
      {"partly off the right: centred across, kept down",
       {QSizeF(400, 300), 1700, 50, QRect(0, 0, 1920, 1080)}, frame, {{759, 50}, {400, 300}}},
      {"a bottom edge below the area: centred down",
       {QSizeF(400, 600), 10, 460, QRect(0, 0, 1920, 1080)}, frame, {{10, 228}, {400, 600}}},
      {"a second screen with a panel at its top",
       {QSizeF(1200, 860), none, none, QRect(1920, 30, 1366, 738)}, frame,
       {{1920 + 82, 30}, {1200, 713}}},
      {"on the second screen's area, kept", {QSizeF(300, 200), 2000, 40, QRect(1920, 30, 1366, 738)},
       frame, {{2000, 40}, {300, 200}}},
      {"no frame known yet: only the window counts",
       {QSizeF(1200, 860), 83, -16, QRect(0, 0, 1366, 768)}, QMargins(), {{83, 0}, {1200, 768}}},
      {"sizes in fractions of a pixel are rounded",
       {QSizeF(300.4, 200.6), 10.5, 20.4, QRect(0, 0, 1920, 1080)}, frame,
       {{11, 20}, {300, 201}}},
      {"no screen: the wanted place and size stand",
       {QSizeF(1200, 860), -50, -60, QRect()}, frame, {{-50, -60}, {1200, 860}}},
      {"no screen and no place: centred on the zero rectangle",
       {QSizeF(800, 600), none, none, QRect()}, QMargins(), {{-400, -300}, {800, 600}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPlacement placed = placeWindow(c.request, c.frame);
    EXPECT_EQ(placed.frameTopLeft, c.expected.frameTopLeft);
    EXPECT_EQ(placed.size, c.expected.size);
    if (!c.request.area.isEmpty()) {
      EXPECT_TRUE(c.request.area.contains(
          QRect(placed.frameTopLeft, placed.size.grownBy(c.frame))));
    }
  }
}

TEST_F(WindowElementTest, AWindowOpensWithItsWholeFrameOnTheScreen) {
  // The core centres a window's client area on the screen; one larger than the screen, or
  // given a place off it, opens on the screen all the same.
  const QRect area = available();
  struct Case {
    const char* name;
    double x, y, width, height;
  };
  const Case cases[] = {
      {"larger than the screen, centred by the core", area.center().x() - 700.0,
       area.center().y() - 500.0, 1400, 1000},
      {"higher than the screen", 10, -30, 200, area.height() + 60.0},
      {"off the screen's left and bottom", -500, area.bottom() + 100.0, 200, 100},
  };
  core::ElementId id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apply({C::CreateDesktopNativeWindow{id}, C::AttributeDesktopNativeWindowInitialX{id, c.x},
           C::AttributeDesktopNativeWindowInitialY{id, c.y},
           C::AttributeDesktopNativeWindowInitialWidth{id, c.width},
           C::AttributeDesktopNativeWindowInitialHeight{id, c.height}});
    WindowContentView* window = windowOf(id);
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << "frame at " << window->frameGeometry().x() << "," << window->frameGeometry().y()
        << " " << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    ++id;
  }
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
