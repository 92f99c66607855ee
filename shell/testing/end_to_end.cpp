/*
 * Builds the end-to-end fixture. The constructor points HOME and the XDG folders at a home folder,
 * captures standard error, starts or borrows a loopback service, wraps the application's App in a
 * private core and launches the real AppDelegate over it. The destructor tears these down and
 * restores the environment. Lookups go from a test id to element ids through the core's renderer,
 * then to a widget through the delegate's RendererState. Actions wait with waitUntil, which pumps
 * Qt's events until a condition holds or the bound passes.
 */
#include "shell/testing/end_to_end.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "app/ui/app.h"
#include "core/core_app.h"
#include "lib/reactive/node.h"
#include "shell/app_delegate.h"
#include "shell/presentation_callback_impl.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/elements/native_button_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/renderer/renderer_state.h"
#include "shell/services/kv_store_callback_impl.h"
#include "shell/testing/private_core_entry.h"

namespace shell::testing {
namespace {

// The value is copied into a string, and nullopt tells an unset variable apart from an empty one,
// so restoreEnvironment can unset it rather than set it to empty.
std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void restoreEnvironment(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

// ---- LoopbackService ----

LoopbackService::LoopbackService()
    : m_service(devservice::Service::Options{.keep_requests = true}), m_server(m_service) {
  // Port 0 lets the system pick the port that baseUrl later reports; failing to load or to bind
  // throws, so no fixture runs without its service.
  if (!m_service.load() || !m_server.start(0)) {
    throw std::runtime_error("the local service could not start on 127.0.0.1");
  }
}

LoopbackService::~LoopbackService() { m_server.stop(); }

std::vector<devservice::ServiceRequest> LoopbackService::requestsTo(std::string_view method,
                                                                    std::string_view path) const {
  // Keeps only exact matches of both method and path, in the order the service's log holds them.
  std::vector<devservice::ServiceRequest> out;
  for (auto& request : m_service.requests()) {
    if (request.method == method && request.path == path) out.push_back(std::move(request));
  }
  return out;
}

// ---- StderrCapture ----

StderrCapture::StderrCapture() {
  // mkstemp replaces the trailing XXXXXX in the buffer with a unique suffix and creates the file,
  // so the edited pattern becomes the capture's path.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velmorant-stderr-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("no temporary file for standard error");
  m_path = pattern;
  // Flushing first sends text still in stdio's buffer to the real standard error, not into the
  // file.
  std::fflush(stderr);
  // A duplicate of the original descriptor is kept for the destructor; after dup2 the file stays
  // open through descriptor 2, so closing fd loses nothing.
  m_savedFd = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  // Flushes so buffered text lands in the file before the original standard error is put back.
  std::fflush(stderr);
  ::dup2(m_savedFd, STDERR_FILENO);
  ::close(m_savedFd);
  // Replays the captured text to the restored standard error, looping because write may take fewer
  // bytes than asked; a zero or failing write stops the loop.
  const std::string captured = text();
  std::size_t written = 0;
  while (written < captured.size()) {
    const ssize_t n =
        ::write(STDERR_FILENO, captured.data() + written, captured.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The error-code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}

std::string StderrCapture::text() const {
  // The file is reread from its start on each call, so the result is everything written since the
  // capture began.
  std::fflush(stderr);
  std::ifstream in(m_path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// ---- EndToEnd ----

EndToEnd::EndToEnd(EndToEndOptions options) {
  // An empty home makes the fixture own a temporary folder that is deleted with it; a given home
  // is reused, as for a restart over the same store.
  if (options.home.empty()) {
    m_ownHome = std::make_unique<QTemporaryDir>();
    if (!m_ownHome->isValid()) throw std::runtime_error("no temporary home folder");
    m_home = m_ownHome->path().toStdString();
  } else {
    m_home = options.home;
  }
  const std::pair<const char*, std::string> environment[] = {
      {"HOME", m_home},
      {"XDG_CONFIG_HOME", m_home + "/config"},
      {"XDG_DATA_HOME", m_home + "/data"},
      {"XDG_CACHE_HOME", m_home + "/cache"},
      {"XDG_STATE_HOME", m_home + "/state"},
  };
  // Each variable's earlier value is saved before it is overwritten, for the destructor to
  // restore.
  for (const auto& [name, value] : environment) {
    m_savedEnvironment.emplace_back(name, environmentValue(name));
    ::setenv(name, value.c_str(), 1);
  }
  m_storePath = defaultKvStorePath();

  // The capture starts before the service and the shell exist, so their lines from the very start
  // appear in stderrText.
  m_stderr = std::make_unique<StderrCapture>();
  // A borrowed service must outlive the fixture; only an owned one is destroyed with it.
  if (options.service == nullptr) {
    m_ownService = std::make_unique<LoopbackService>();
    m_service = m_ownService.get();
  } else {
    m_service = options.service;
  }

  // The tap is shared with the application's options, which lets state() read the application's
  // state signal.
  m_tap = std::make_shared<app::StateTap>();
  app::AppOptions appOptions{m_service->baseUrl()};
  appOptions.state_tap = m_tap;
  if (options.adjustOptions) options.adjustOptions(appOptions);
  // The lambda holds its own copy of the options, so the root component can be built from them
  // after this constructor's locals are gone.
  m_entry = std::make_unique<PrivateCoreEntry>(
      [appOptions] { return reactive::component(&app::App, appOptions); });
  m_delegate = std::make_unique<AppDelegate>(*m_entry, std::move(options.args),
                                             std::move(options.cameras));
  m_delegate->applicationDidFinishLaunching();
  // Before any batch is applied (they wait for this thread's event loop), so before any camera
  // element exists.
  if (options.makeCameraSource) {
    m_delegate->rendererState()->mutableCameraEnvironment().makeSource =
        std::move(options.makeCameraSource);
  }
}

EndToEnd::~EndToEnd() {
  // The core goes first (its UI loop is joined), then the shell it calls, then the service the
  // shell's HTTP talks to.
  m_entry.reset();
  // Delivers the events already posted to this thread while the delegate still exists.
  QCoreApplication::sendPostedEvents();
  m_delegate.reset();
  m_ownService.reset();
  // Standard error is restored only after the shell and the owned service are gone, so their
  // shutdown lines are still captured and replayed.
  m_stderr.reset();
  for (const auto& [name, value] : m_savedEnvironment) restoreEnvironment(name, value);
}

core::Core& EndToEnd::core() { return m_entry->core(); }

std::optional<std::string> EndToEnd::stored(const std::string& key) const {
  std::error_code error;
  // A missing file, or a failed check of it, answers nullopt before any store is opened.
  if (!std::filesystem::exists(m_storePath, error)) return std::nullopt;
  KvStoreCallbackImpl store(KvStoreOptions{m_storePath});
  std::optional<core::Bytes> value;
  if (!store.kv_get(key, value) || !value) return std::nullopt;
  // The stored bytes become the string byte for byte, with no decoding.
  return std::string(value->begin(), value->end());
}

app::UIState EndToEnd::state() {
  app::UIState copy;
  core().with_app([&](core::CoreApp*) {
    // The copy stays a default UIState when the tap has no signal yet.
    if (m_tap->signal) copy = m_tap->signal.peek();
  });
  return copy;
}

std::vector<core::ElementId> EndToEnd::elementsWithTestId(std::string_view testId) {
  std::vector<core::ElementId> ids;
  core().with_app([&](core::CoreApp* app) {
    // A null app leaves the list empty.
    if (app != nullptr) ids = app->renderer.elements_with_test_id(testId);
  });
  return ids;
}

QWidget* EndToEnd::widget(std::string_view testId) {
  const std::vector<core::ElementId> ids = elementsWithTestId(testId);
  if (ids.empty()) return nullptr;
  // Only the oldest element counts; the view may still be null when the shell has not built it
  // yet.
  return m_delegate->rendererState()->view(ids.front());
}

bool EndToEnd::click(std::string_view testId) {
  QWidget* target = nullptr;
  // The widget is looked up again on each try, since the element or its widget may appear only
  // after later batches.
  if (!waitUntil([&] {
        target = widget(testId);
        return target != nullptr && target->isVisible();
      })) {
    return false;
  }
  // The centre is taken in the widget's own coordinates.
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
  return true;
}

bool EndToEnd::typeText(std::string_view testId, const QString& text) {
  QWidget* target = nullptr;
  if (!waitUntil([&] {
        target = widget(testId);
        return target != nullptr && target->isVisible();
      })) {
    return false;
  }
  // Takes focus before the key clicks, as a user's click would give it.
  target->setFocus();
  QTest::keyClicks(target, text);
  return true;
}

QString EndToEnd::buttonLabel(std::string_view testId) {
  auto* button = qobject_cast<NativeButtonView*>(widget(testId));
  return button == nullptr ? QString() : button->label();
}

NativeTextAreaView* EndToEnd::editableNote() {
  NativeTextAreaView* area = nullptr;
  // A note that is visible but still read-only keeps the wait going until the bound.
  const bool ready = waitUntil([&] {
    WindowContentView* window = visibleWindow(QStringLiteral("Velmorant - Home"));
    area = window == nullptr ? nullptr : window->findChild<NativeTextAreaView*>();
    return area != nullptr && area->isVisible() && !area->isReadOnly();
  });
  return ready ? area : nullptr;
}

std::vector<WindowContentView*> EndToEnd::visibleWindows() const {
  std::vector<WindowContentView*> windows;
  // Only top-level widgets of the shell's window type count; dialog boxes and other widgets are
  // skipped.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<WindowContentView*>(top);
    if (window != nullptr && window->isVisible()) windows.push_back(window);
  }
  return windows;
}

QStringList EndToEnd::visibleWindowTitles() const {
  QStringList titles;
  for (const WindowContentView* window : visibleWindows()) titles << window->windowTitle();
  return titles;
}

WindowContentView* EndToEnd::visibleWindow(const QString& title) const {
  for (WindowContentView* window : visibleWindows()) {
    if (window->windowTitle() == title) return window;
  }
  return nullptr;
}

AlertBox* EndToEnd::visibleAlert() const {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<AlertBox*>(top);
    if (box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

bool EndToEnd::waitUntil(const std::function<bool()>& condition, int boundMs) {
  QElapsedTimer timer;
  timer.start();
  // Batches and answers come from other threads as posted events; the ticker wakes the wait
  // for conditions that no event announces (a request reaching the service).
  QTimer ticker;
  ticker.start(5);
  // A condition that already holds returns true at once. The bound is checked only after a failed
  // check, so with 30000 the answer is false at the first failed check past 30000 ms.
  while (!condition()) {
    if (timer.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool EndToEnd::waitForWindow(const QString& title) {
  // The whole list must match: two windows, or one with another title, keep the wait going.
  return waitUntil([&] { return visibleWindowTitles() == QStringList{title}; });
}

bool EndToEnd::waitForLabel(std::string_view testId, const QString& label) {
  // A missing button reads as an empty label, so waiting for an empty label succeeds at once.
  return waitUntil([&] { return buttonLabel(testId) == label; });
}

}  // namespace shell::testing
