// End-to-end fixture: the application as a user meets it, inside the test process.
//
// - the real shell on Qt's offscreen platform: AppDelegate with every real service (libcurl
//   HTTP, the SQLite key-value store, dialogs, menus, screens, camera, updater);
// - a private core (core::Core) whose root is the application's `App`, behind a test CoreEntry
//   that forwards the start, the events and the dialog answers to it;
// - the local service in process on 127.0.0.1 with a port the system chose, and `AppOptions`
//   carrying its loopback URL;
// - HOME, and XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME as its
//   "config", "data", "cache" and "state" folders, pointing at a fresh temporary folder, so the
//   store is a new SQLite file that no user owns and nothing lands in the user's folders;
// - standard error captured for the whole life of the fixture (it still reaches the test's
//   own standard error when the fixture goes), so a test can check every line the run wrote.
//
// The test drives the app the way a user does: widgets are found by their test id through the
// core's renderer and then the shell's RendererState, and clicked or typed into with QTest;
// dialogs are real message boxes. Waits are bounded and process Qt's events while they wait.
//
// Main thread only, with the QApplication made by the test program. Fixtures run one after
// the other in a process (the process-wide screen and camera signals, standard error), and a
// later one may reuse the home folder of an earlier one to start again over the same store.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui/app_options.h"
#include "app/ui/ui_state.h"
#include "core/boundary/records.h"
#include "core/boundary/render_command.h"
#include "devservice/server.h"
#include "devservice/service.h"
#include "shell/app_delegate.h"
#include "shell/renderer/elements/camera_frame_source.h"

class QTemporaryDir;
class QWidget;

namespace core {
class Core;
}

namespace shell {

class AlertBox;
class NativeTextAreaView;
class WindowContentView;

namespace testing {

class PrivateCoreEntry;

// The local service on 127.0.0.1, port chosen by the system, with its data in memory. Its log
// lines go to standard error. Lives as long as the tests need it; may serve several fixtures
// one after the other.
class LoopbackService {
 public:
  LoopbackService();
  ~LoopbackService();
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  devservice::Service& service() { return m_service; }
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const { return m_server.base_url(); }
  // The requests received so far for this method and path, in order (from the service's
  // request log: the latest devservice::kRequestLogLimit requests).
  std::vector<devservice::ServiceRequest> requestsTo(std::string_view method,
                                                     std::string_view path) const;

 private:
  devservice::Service m_service;
  devservice::Server m_server;
};

// Standard error redirected into a file while the handle lives; the file's text is written to
// the original standard error when it goes. One at a time.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far.
  std::string text() const;

 private:
  std::string m_path;
  int m_savedFd = -1;
};

struct EndToEndOptions {
  // The command-line arguments the core gets (none: a normal start).
  std::vector<std::string> args;
  // The folder used as HOME (the XDG folders are its "config", "data", ... ). Empty: a fresh
  // temporary folder that goes with the fixture.
  std::string home;
  // The local service to talk to; null: one of the fixture's own.
  LoopbackService* service = nullptr;
  // Changes the application's options before the core starts (runtimes, clocks); the service
  // URL and the state tap are filled in already.
  std::function<void(app::AppOptions&)> adjustOptions;
  // The cameras the shell's camera services see (default: the system's), and where a camera
  // element's pictures come from (default: Qt's camera).
  CameraServicesSetup cameras;
  std::function<std::unique_ptr<CameraFrameSource>()> makeCameraSource;
};

class EndToEnd {
 public:
  explicit EndToEnd(EndToEndOptions options = {});
  ~EndToEnd();
  EndToEnd(const EndToEnd&) = delete;
  EndToEnd& operator=(const EndToEnd&) = delete;

  LoopbackService& service() { return *m_service; }
  core::Core& core();
  AppDelegate& delegate() { return *m_delegate; }
  // The HOME folder of this run.
  const std::string& home() const { return m_home; }
  // The SQLite file of the key-value store.
  const std::string& storePath() const { return m_storePath; }
  // The value stored under `key`, read from the SQLite file through a connection of its own;
  // nullopt when absent or unreadable.
  std::optional<std::string> stored(const std::string& key) const;
  // Standard error of the run so far.
  std::string stderrText() const { return m_stderr->text(); }
  // The application state as it is now.
  app::UIState state();

  // The live elements with the test id, oldest first, and the widget of the first one
  // (nullptr when there is none or the shell has not made it yet).
  std::vector<core::ElementId> elementsWithTestId(std::string_view testId);
  QWidget* widget(std::string_view testId);
  // A left click on the middle of the first element's widget, once it is visible; false when
  // it does not become visible within the bound.
  bool click(std::string_view testId);
  // Types `text` into the first element's widget, key by key; false as for click.
  bool typeText(std::string_view testId, const QString& text);
  // The label of the first element's button; empty when there is none.
  QString buttonLabel(std::string_view testId);
  // The home window's note once it is visible and takes typing; nullptr when it does not
  // within the bound.
  NativeTextAreaView* editableNote();

  // The visible application windows, oldest first, and the one with the title.
  std::vector<WindowContentView*> visibleWindows() const;
  QStringList visibleWindowTitles() const;
  WindowContentView* visibleWindow(const QString& title) const;
  // The open dialog box, nullptr when there is none.
  AlertBox* visibleAlert() const;

  // Processes Qt's events until `condition` holds, at most `boundMs`. Returns whether it held.
  bool waitUntil(const std::function<bool()>& condition, int boundMs = 30000);
  // Waits until exactly one application window is visible, with this title.
  bool waitForWindow(const QString& title);
  bool waitForLabel(std::string_view testId, const QString& label);

 private:
  std::unique_ptr<QTemporaryDir> m_ownHome;
  std::string m_home;
  std::string m_storePath;
  // The environment's values before the fixture set its own, by name.
  std::vector<std::pair<const char*, std::optional<std::string>>> m_savedEnvironment;
  std::unique_ptr<StderrCapture> m_stderr;
  std::unique_ptr<LoopbackService> m_ownService;
  LoopbackService* m_service = nullptr;
  std::shared_ptr<app::StateTap> m_tap;
  std::unique_ptr<PrivateCoreEntry> m_entry;
  std::unique_ptr<AppDelegate> m_delegate;
};

}  // namespace testing
}  // namespace shell
