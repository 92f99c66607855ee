// The whole shell: AppDelegate with every real service, on the offscreen platform, under a
// private core whose root component shows a window and calls each capability once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/capabilities/capabilities.h"
#include "core/capabilities/presentation.h"
#include "lib/reactive/hooks.h"
#include "shell/app_delegate.h"
#include "shell/presentation_callback_impl.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/containerElements/window_registry.h"
#include "shell/renderer/renderer_state.h"
#include "shell/testing/private_core_entry.h"

namespace shell {
namespace {

// What the root's task saw, written by the task and read by the test. Guarded by mutex.
struct Seen {
  std::mutex mutex;
  bool clipboardWritten = false;
  std::optional<core::ScreenInfo> screens;
  std::optional<std::vector<core::CameraDeviceInfo>> cameras;
  std::optional<core::CameraPermissionStatus> permission;
  std::optional<core::DialogResult> dialog;
  bool menusSet = false;
  bool done = false;
};
Seen* g_seen = nullptr;
std::atomic<bool> g_spawned{false};

template <class T>
std::shared_ptr<T> capability() {
  return reactive::consume_context<std::shared_ptr<T>>();
}

async::Task<void> callEachCapability(std::shared_ptr<core::ClipboardCapability> clipboard,
                                     std::shared_ptr<core::DesktopCapability> desktop,
                                     std::shared_ptr<core::CameraEnumerationCapability> cameras,
                                     std::shared_ptr<core::CameraPermissionCapability> permission,
                                     std::shared_ptr<core::PresentationDispatcher> presentation) {
  // Texts as variables: GCC's coroutines mishandle string literals in a co_await's arguments.
  std::string text = "whole shell";
  std::string title = "Continue?";
  std::string message = "The whole shell asks.";
  std::vector<core::DialogButton> buttons = {{core::DialogButtonId::ok, "OK"},
                                             {core::DialogButtonId::cancel, "Cancel"}};
  using W = core::AppMenuItem::WellKnown;
  std::vector<core::AppMenuGroup> groups = {
      {"", {W{"Quit Velmorant", core::AppMenuAction::quit, "q"}}}};
  const auto written = co_await clipboard->write_text(std::move(text));
  const auto screens = co_await desktop->list_all_screens();
  const auto list = co_await cameras->list_cameras();
  const auto status = co_await permission->current_status();
  const auto menus =
      co_await presentation->set_menus(core::PresentationGroup::appMenu, std::move(groups));
  const auto answer = co_await presentation->present_dialog(
      core::PresentationGroup::auth, std::move(title), std::move(message), std::move(buttons));
  std::lock_guard lock(g_seen->mutex);
  g_seen->clipboardWritten = written.ok();
  if (screens) g_seen->screens = screens.value();
  if (list) g_seen->cameras = list.value();
  if (status) g_seen->permission = status.value();
  g_seen->menusSet = menus.ok();
  if (answer) g_seen->dialog = answer.value();
  g_seen->done = true;
}

reactive::Node Root() {
  if (!g_spawned.exchange(true)) {
    reactive::spawn(callEachCapability(
        capability<core::ClipboardCapability>(), capability<core::DesktopCapability>(),
        capability<core::CameraEnumerationCapability>(),
        capability<core::CameraPermissionCapability>(),
        reactive::consume_context<std::shared_ptr<core::PresentationDispatcher>>()));
  }
  return reactive::el("desktopnativewindow",
                      {reactive::attr("windowid", "main"), reactive::attr("initialwidth", 400),
                       reactive::attr("initialheight", 300)},
                      {reactive::el("nativeview")});
}

bool waitUntil(const std::function<bool()>& done, int boundMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > boundMs) return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::yield();
  }
  return true;
}

AlertBox* visibleAlert() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<AlertBox*>(widget);
    if (box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

TEST(WholeShellTest, EveryServiceAnswersThroughTheCore) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ::setenv("HOME", home.path().toUtf8().constData(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);

  Seen seen;
  g_seen = &seen;
  g_spawned = false;
  {
    auto entry =
        std::make_unique<testing::PrivateCoreEntry>([] { return reactive::component(&Root); });
    AppDelegate delegate(*entry, {});
    delegate.applicationDidFinishLaunching();

    // The window shows, with the menu bar the task asked for.
    ASSERT_TRUE(waitUntil([&] {
      NativeWindowView* window = delegate.rendererState()->windowRegistry().find("main");
      return window != nullptr && window->managedWindow() != nullptr &&
             window->managedWindow()->isVisible() && window->managedWindow()->menuBar() != nullptr;
    }));
    WindowContentView* window =
        delegate.rendererState()->windowRegistry().find("main")->managedWindow();
    // The bar came after the window was shown: the client area gave it room.
    EXPECT_EQ(window->safeAreaWrapper()->size(), QSize(400, 300 - window->chromeHeight()));
    EXPECT_EQ(window->menuBar()->actions().front()->text(), "Velmorant");

    // The dialog, answered by clicking its first button.
    ASSERT_TRUE(waitUntil([] { return visibleAlert() != nullptr; }));
    AlertBox* box = visibleAlert();
    EXPECT_EQ(box->text(), "Continue?");
    box->buttons().front()->click();
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard lock(seen.mutex);
      return seen.done;
    }));

    {
      std::lock_guard lock(seen.mutex);
      EXPECT_TRUE(seen.clipboardWritten);
      EXPECT_EQ(QApplication::clipboard()->text(), "whole shell");
      ASSERT_TRUE(seen.screens.has_value());
      EXPECT_GT(seen.screens->primary.full.width, 0);
      EXPECT_EQ(seen.cameras, std::vector<core::CameraDeviceInfo>{});
      EXPECT_EQ(seen.permission, core::CameraPermissionStatus::noCamera);
      EXPECT_TRUE(seen.menusSet);
      EXPECT_EQ(seen.dialog,
                (core::DialogResult{core::DialogResult::Actioned{core::DialogButtonId::ok}}));
    }

    // The core goes first (its UI loop is joined), then the shell it calls.
    entry.reset();
  }
  g_seen = nullptr;
}

}  // namespace
}  // namespace shell
