// The whole shell: AppDelegate with every real service, on the offscreen platform, under a
// private core whose root component shows a window and calls each capability once: HTTP to a
// loopback server, the key-value store in a temporary config folder, the clipboard, the
// screens, the cameras (none), the menus and a dialog answered by clicking its button.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/capabilities/capabilities.h"
#include "core/capabilities/http.h"
#include "core/capabilities/presentation.h"
#include "lib/reactive/hooks.h"
#include "shell/app_delegate.h"
#include "shell/presentation_callback_impl.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/containerElements/window_registry.h"
#include "shell/renderer/renderer_state.h"
#include "shell/services/testing/loopback_server.h"
#include "shell/testing/private_core_entry.h"

namespace shell {
namespace {

// What the root's task saw, written by the task and read by the test. Guarded by mutex.
struct Seen {
  // Guards every field below, since the task writes them from wherever the core runs it while the
  // test thread polls them.
  std::mutex mutex;
  std::optional<core::HttpResponse> http;
  bool kvSet = false;
  // Two levels: the outer one stays empty when get failed, and the inner one tells a stored value
  // from a missing key.
  std::optional<std::optional<core::Bytes>> kvGot;
  bool clipboardWritten = false;
  std::optional<core::ScreenInfo> screens;
  std::optional<std::vector<core::CameraDeviceInfo>> cameras;
  std::optional<core::CameraPermissionStatus> permission;
  std::optional<core::DialogResult> dialog;
  bool menusSet = false;
  bool done = false;
};
// Points at the test's local Seen only while the test runs, and the task dereferences it without a
// null check.
Seen* g_seen = nullptr;
std::string g_serverUrl;  // the loopback server's echo URL, set before the core starts
// Root may render more than once, and the exchange makes only the first render spawn the task.
std::atomic<bool> g_spawned{false};

template <class T>
std::shared_ptr<T> capability() {
  // Reads the capability that the core provides as context, so it works only while Root is
  // rendering.
  return reactive::consume_context<std::shared_ptr<T>>();
}

// Awaits each capability in turn and records the results under one lock at the end, so done being
// true means every field is final. The dialog comes last, and its await holds the task until the
// test clicks a button.
async::Task<void> callEachCapability(std::shared_ptr<core::HttpCapability> http,
                                     std::shared_ptr<core::KvStoreCapability> kv,
                                     std::shared_ptr<core::ClipboardCapability> clipboard,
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
  core::HttpRequest request{core::HttpMethod::Put, g_serverUrl, {{"content-type", "text/plain"}},
                            core::Bytes{'p', 'i', 'n', 'g'}};
  std::string key = "whole_shell:key";
  // key is moved into set, so get needs its own copy of the same text.
  std::string sameKey = key;
  // The zero bytes at both ends check that the store keeps raw bytes and does not cut them at a
  // terminator.
  core::Bytes value{0, 'v', 0};
  const auto answer = co_await http->request(std::move(request));
  const auto stored = co_await kv->set(std::move(key), std::move(value));
  const auto got = co_await kv->get(std::move(sameKey));
  const auto written = co_await clipboard->write_text(std::move(text));
  const auto screens = co_await desktop->list_all_screens();
  const auto list = co_await cameras->list_cameras();
  const auto status = co_await permission->current_status();
  const auto menus =
      co_await presentation->set_menus(core::PresentationGroup::appMenu, std::move(groups));
  const auto dialog = co_await presentation->present_dialog(
      core::PresentationGroup::auth, std::move(title), std::move(message), std::move(buttons));
  std::lock_guard lock(g_seen->mutex);
  if (answer) g_seen->http = answer.value();
  g_seen->kvSet = stored.ok();
  if (got) g_seen->kvGot = got.value();
  g_seen->clipboardWritten = written.ok();
  if (screens) g_seen->screens = screens.value();
  if (list) g_seen->cameras = list.value();
  if (status) g_seen->permission = status.value();
  g_seen->menusSet = menus.ok();
  if (dialog) g_seen->dialog = dialog.value();
  g_seen->done = true;
}

reactive::Node Root() {
  // exchange returns the previous value: false only on the first render, which then spawns.
  if (!g_spawned.exchange(true)) {
    reactive::spawn(callEachCapability(
        capability<core::HttpCapability>(), capability<core::KvStoreCapability>(),
        capability<core::ClipboardCapability>(), capability<core::DesktopCapability>(),
        capability<core::CameraEnumerationCapability>(),
        capability<core::CameraPermissionCapability>(),
        reactive::consume_context<std::shared_ptr<core::PresentationDispatcher>>()));
  }
  // The window id "main" and the 400 by 300 size are what the test looks up and measures.
  return reactive::el("desktopnativewindow",
                      {reactive::attr("windowid", "main"), reactive::attr("initialwidth", 400),
                       reactive::attr("initialheight", 300)},
                      {reactive::el("nativeview")});
}

// Pumps posted events and the event loop between checks, so work posted to the main thread can run
// while the test waits. Returns false once boundMs (10 s by default) has passed without done.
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

// Returns the first visible top-level AlertBox, or null when none is shown yet.
AlertBox* visibleAlert() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<AlertBox*>(widget);
    if (box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// HOME and XDG_CONFIG_HOME point into a temporary folder before the delegate starts, so the
// key-value file lands where the test later stats it.
TEST(WholeShellTest, EveryServiceAnswersThroughTheCore) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ::setenv("HOME", home.path().toUtf8().constData(), 1);
  const std::string configHome = (home.path() + "/config").toStdString();
  ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  testing::LoopbackHttpServer server;
  // Answers a PUT with "pong:" plus the body and an X-Echo header, so the body "ping" comes back
  // as "pong:ping".
  server.server().Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Echo", "1");
    res.set_content("pong:" + req.body, "text/plain");
  });
  server.start();
  g_serverUrl = server.url("/echo");

  Seen seen;
  g_seen = &seen;
  // Reset so that a repeated run of the test spawns the task again.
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
    // The first button is the OK button, which is why the result checked below is Actioned with
    // ok.
    box->buttons().front()->click();
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard lock(seen.mutex);
      return seen.done;
    }));

    {
      std::lock_guard lock(seen.mutex);
      // HTTP through libcurl to the loopback server.
      ASSERT_TRUE(seen.http.has_value());
      EXPECT_EQ(seen.http->status, 200);
      EXPECT_EQ(std::string(seen.http->body.begin(), seen.http->body.end()), "pong:ping");
      EXPECT_NE(std::find(seen.http->headers.begin(), seen.http->headers.end(),
                          core::HttpHeaderPair{"X-Echo", "1"}),
                seen.http->headers.end());
      // The server records every request it gets, and exactly one request means the capability
      // sent no retries.
      const auto requests = server.requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, "PUT");
      EXPECT_EQ(requests[0].body, "ping");
      // The key-value store, in the temporary config folder, owner-only.
      EXPECT_TRUE(seen.kvSet);
      EXPECT_EQ(seen.kvGot, std::optional<core::Bytes>(core::Bytes{0, 'v', 0}));
      struct stat st {};
      ASSERT_EQ(::stat((configHome + "/velmorant/defaults.sqlite3").c_str(), &st), 0);
      // Only the permission bits are compared: read and write for the owner, nothing for the group
      // or others.
      EXPECT_EQ(st.st_mode & 0777, 0600u);

      EXPECT_TRUE(seen.clipboardWritten);
      EXPECT_EQ(QApplication::clipboard()->text(), "whole shell");
      ASSERT_TRUE(seen.screens.has_value());
      EXPECT_GT(seen.screens->primary.full.width, 0);
      // The offscreen platform offers no cameras, so the list is empty and the status is noCamera.
      EXPECT_EQ(seen.cameras, std::vector<core::CameraDeviceInfo>{});
      EXPECT_EQ(seen.permission, core::CameraPermissionStatus::noCamera);
      EXPECT_TRUE(seen.menusSet);
      EXPECT_EQ(seen.dialog,
                (core::DialogResult{core::DialogResult::Actioned{core::DialogButtonId::ok}}));
    }

    // The core goes first (its UI loop is joined), then the shell it calls.
    entry.reset();
  }
  // Cleared after the core has gone, so nothing is left pointing at the destroyed Seen.
  g_seen = nullptr;
}

}  // namespace
}  // namespace shell
