/*
 * Tests the shell's start-up from three levels: the pure helpers coreArguments and
 * chooseOffscreenWhenHeadless, driven by tables of cases; AppDelegate started in-process against
 * FakeCore; and the built executables run as child processes. FakeCore records what AppDelegate
 * hands it and sends one batch, so the test can check which thread started the core, the order of
 * the log lines, and when the batch is applied. The process tests give each child a fresh HOME
 * through runProcess and judge it by its exit status and the lines it printed. Which process test
 * runs for boot mode depends on SHELL_VELMORANT_WITH_CORE.
 */
#include "shell/shell_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "shell/app_callback_impl.h"
#include "shell/app_delegate.h"
#include "shell/core_entry.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/renderer_state.h"
#include "shell/testing/child_process.h"
#include "shell/testing/shell_log_capture.h"

namespace shell {
namespace {

using C = core::RenderCommand;

// Only argv[0] is dropped; everything after it is passed on verbatim and in order, including Qt's
// own "-platform offscreen" pair and the updater's hand-off arguments with their pid and path.
TEST(ShellMainTest, TheCoreGetsTheArgumentsWithoutTheProgramPath) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"velmorant"}, {}},
      {{"velmorant", "--health"}, {"--health"}},
      {{"velmorant", "-platform", "offscreen"}, {"-platform", "offscreen"}},
      {{"velmorant", "--wait-for-pid-then-replace-and-run", "12", "/opt/Velmorant"},
       {"--wait-for-pid-then-replace-and-run", "12", "/opt/Velmorant"}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The pointers borrow from the Case's own strings, which outlive the call; const_cast only
    // fits the char** parameter that main receives.
    for (const std::string& arg : c.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    EXPECT_EQ(coreArguments(static_cast<int>(argv.size()), argv.data()), c.expected);
  }
}

TEST(ShellMainTest, BootModeWithoutADisplayRunsOffscreen) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* display;
    const char* platform;
    const char* expected;
  };
  const Case cases[] = {
      {"boot mode, no display", {"--health"}, "", "", "offscreen"},
      {"boot mode with a display", {"--health"}, ":0", "", ""},
      {"normal start, no display", {}, "", "", ""},
      {"platform already chosen", {"--health"}, "", "xcb", "xcb"},
  };
  // The environment belongs to the whole test process, so the three variables are saved here and
  // written back after the loop. WAYLAND_DISPLAY is unset so that DISPLAY alone decides whether a
  // display is there.
  const QByteArray savedDisplay = qgetenv("DISPLAY");
  const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
  const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
  qunsetenv("WAYLAND_DISPLAY");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty DISPLAY counts as no display: {"--health"} with DISPLAY "" and no platform expects
    // "offscreen", and the same arguments with platform "xcb" leave "xcb" untouched.
    qputenv("DISPLAY", c.display);
    qputenv("QT_QPA_PLATFORM", c.platform);
    chooseOffscreenWhenHeadless(c.args);
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), c.expected);
  }
  qputenv("DISPLAY", savedDisplay);
  qputenv("WAYLAND_DISPLAY", savedWayland);
  qputenv("QT_QPA_PLATFORM", savedPlatform);
}

// quit is called from a thread that is not the main thread and must return without waiting for it.
// The request still takes effect: the later exec returns at once with status 0 instead of
// blocking.
TEST(ShellMainTest, QuitFromACoreThreadReturnsAtOnceAndEndsTheEventLoop) {
  bool returned = false;
  std::thread([&] {
    AppCallbackImpl().quit();
    returned = true;
  }).join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

// A core that records its start and hands over one batch from the starting thread.
class FakeCore final : public CoreEntry {
 public:
  // The fields are written before the promise is set, so once the test's future is ready they can
  // be read safely. A second call would throw, because a std::promise can only be set once.
  void start(CoreCallbacks callbacks, std::vector<std::string> args) override {
    this->callbacks = callbacks;
    this->args = args;
    startedOnMain = isMainThreadNow();
    // One window command with settled=true; the test checks that it is logged before start returns
    // but is applied only later, on the main thread.
    callbacks.render->process_batch({C::CreateDesktopNativeWindow{1}}, true);
    started.set_value();
  }
  void sendEvent(core::ShellEvent) override {}
  void notifyDialogResolved(std::uint64_t, core::DialogResult) override {}

  static bool isMainThreadNow() {
    // This needs the application object to exist, because it compares against the thread that
    // object lives on.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
  }

  CoreCallbacks callbacks;
  std::vector<std::string> args;
  // Starts as true, so EXPECT_FALSE can only pass if start ran and recorded that it was off the
  // main thread.
  bool startedOnMain = true;
  std::promise<void> started;
};

TEST(AppDelegateTest, StartsTheCoreOnABackgroundThreadWithEveryCallback) {
  testing::ShellLogCapture log;
  FakeCore core;
  std::future<void> started = core.started.get_future();
  AppDelegate delegate(core, {"--health"});
  delegate.applicationDidFinishLaunching();
  // The 60 s bound turns a start that never happens into a failure instead of a hung test.
  ASSERT_EQ(started.wait_for(std::chrono::seconds(60)), std::future_status::ready);

  EXPECT_FALSE(core.startedOnMain);
  EXPECT_EQ(core.args, std::vector<std::string>{"--health"});
  const CoreCallbacks& c = core.callbacks;
  // All twelve callback pointers must be set; a core that calls a null one would crash.
  for (const bool present :
       {c.app != nullptr, c.render != nullptr, c.http != nullptr, c.kvStore != nullptr,
        c.clipboard != nullptr, c.presentation != nullptr, c.cameraPermission != nullptr,
        c.cameraEnumeration != nullptr, c.desktop != nullptr, c.updater != nullptr,
        c.signature != nullptr, c.unzip != nullptr}) {
    EXPECT_TRUE(present);
  }

  // "velmorantStart returned" is logged on the starting thread after start has already set the
  // promise, so the test waits for that line before comparing where the lines appear.
  ASSERT_TRUE(log.waitFor("velmorantStart returned", std::chrono::seconds(60)));
  EXPECT_LT(log.indexOf("applicationDidFinishLaunching"),
            log.indexOf("processBatch: 1 commands, settled=true"));
  EXPECT_LT(log.indexOf("processBatch: 1 commands, settled=true"),
            log.indexOf("velmorantStart returned"));

  // The first batch is applied later, on the main thread.
  EXPECT_EQ(delegate.rendererState()->view(1), nullptr);
  // The batch was posted to the main thread; delivering posted events here applies it, so window 1
  // now exists and is shown.
  QCoreApplication::sendPostedEvents();
  auto* window = qobject_cast<NativeWindowView*>(delegate.rendererState()->view(1));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->managedWindow()->isVisible());
}

struct ProcessResult {
  // These defaults (-1 and CrashExit) are what a run that timed out returns, so any assertion on
  // it fails.
  int exitCode = -1;
  QProcess::ExitStatus exitStatus = QProcess::CrashExit;
  QString output;  // standard error, then standard output
};

// Runs `program` to its end with `env` (a world of its own: testing::freshHome).
ProcessResult runProcess(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  ProcessResult result;
  // After 120 s the child is killed and reaped, and the result keeps its failure defaults and
  // empty output.
  if (!process.waitForFinished(120'000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.exitCode = process.exitCode();
  result.exitStatus = process.exitStatus();
  // Standard error comes first, then standard output; the order of lines within each stream is
  // kept, but not how the two were interleaved.
  result.output = QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
  return result;
}

// Where each message first appears in the output, -1 when it does not.
[[maybe_unused]] std::vector<qsizetype> positionsOf(const QString& output, const QStringList& messages) {
  std::vector<qsizetype> positions;
  for (const QString& message : messages) positions.push_back(output.indexOf(message));
  return positions;
}

using testing::freshHome;

#if SHELL_VELMORANT_WITH_CORE
using testing::readUntil;

// Without arguments the executable starts the core and shows the application's entry window.
TEST(ShellProcessTest, TheExecutableStartsTheCoreAndShowsTheEntryWindow) {
  // A normal start does not end by itself. The child is killed once the window line appears, and
  // whatever it wrote before ending is added to the output.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess process;
  process.setProcessEnvironment(freshHome(home));
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(SHELL_VELMORANT_EXE, {});
  ASSERT_TRUE(process.waitForStarted(120'000));
  QByteArray output = readUntil(process, "WindowElement.finalize: showing window", 120'000);
  process.kill();
  process.waitForFinished();
  output += process.readAll();
  EXPECT_TRUE(output.contains("velmorant_start: initial render complete")) << output.toStdString();
  EXPECT_TRUE(output.contains("Velmorant - Login")) << output.toStdString();
  EXPECT_TRUE(output.contains("WindowElement.finalize: showing window")) << output.toStdString();
}

// Boot mode: no window; the health probe quits at once, anything else is logged and quits.
TEST(ShellProcessTest, TheExecutableInBootModeShowsNoWindowAndQuits) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // The health probe ends with status 0 and creates no window view.
  const ProcessResult health = runProcess(SHELL_VELMORANT_EXE, {"--health"}, freshHome(home));
  ASSERT_EQ(health.exitStatus, QProcess::NormalExit) << health.output.toStdString();
  EXPECT_EQ(health.exitCode, 0) << health.output.toStdString();
  EXPECT_FALSE(health.output.contains("WindowElement.createView")) << health.output.toStdString();

  // Unknown arguments are still boot mode: they are logged as a list and the process ends with
  // status 0, showing no window.
  const ProcessResult unknown = runProcess(SHELL_VELMORANT_EXE, {"--foo", "bar"}, freshHome(home));
  ASSERT_EQ(unknown.exitStatus, QProcess::NormalExit) << unknown.output.toStdString();
  EXPECT_EQ(unknown.exitCode, 0) << unknown.output.toStdString();
  EXPECT_TRUE(unknown.output.contains("[boot] unrecognized args: [\"--foo\", \"bar\"]"))
      << unknown.output.toStdString();
  EXPECT_FALSE(unknown.output.contains("WindowElement.createView"))
      << unknown.output.toStdString();
}
#else
TEST(ShellProcessTest, TheExecutableInBootModeShowsNothingAndQuitsCleanly) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const ProcessResult result = runProcess(SHELL_VELMORANT_EXE, {"--health"}, freshHome(home));
  ASSERT_EQ(result.exitStatus, QProcess::NormalExit) << result.output.toStdString();
  EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
  // The stand-in core asks to quit from inside its start, so the process may end before the
  // starting thread gets to log that the start returned.
  const auto at = positionsOf(result.output, {"applicationDidFinishLaunching",
                                              "processBatch: 0 commands, settled=true"});
  for (const qsizetype position : at) EXPECT_GE(position, 0) << result.output.toStdString();
  EXPECT_LT(at[0], at[1]);
  EXPECT_FALSE(result.output.contains("WindowElement.createView"));
}
#endif

// A home of its own: a copy of the application that the person running the tests has open
// answers a start on their HOME ("already running") before the display is looked at.
TEST(ShellProcessTest, ANormalStartWithoutADisplaySaysSoAndEndsWithStatusOne) {
  // "" means QT_QPA_PLATFORM stays unset and "xcb" names it. Both count as windowing platforms, so
  // a start without DISPLAY or WAYLAND_DISPLAY must print the message and end with status 1.
  for (const char* platform : {"", "xcb"}) {
    SCOPED_TRACE(platform);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = freshHome(home);
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    if (*platform != '\0') env.insert("QT_QPA_PLATFORM", platform);
    const ProcessResult result = runProcess(SHELL_VELMORANT_EXE, {}, env);
    ASSERT_EQ(result.exitStatus, QProcess::NormalExit) << result.output.toStdString();
    EXPECT_EQ(result.exitCode, 1) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("no display: set DISPLAY, or run under xvfb-run\n"))
        << result.output.toStdString();
  }
}

// The probe quits while its core thread is still running; status 0 with a normal exit shows the
// process ended through _exit rather than crashing during static destruction.
TEST(ShellProcessTest, QuitEndsTheProcessWithStatusZeroWhileCoreThreadsRun) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const ProcessResult result = runProcess(SHELL_QUIT_PROBE_EXE, {}, freshHome(home));
  ASSERT_EQ(result.exitStatus, QProcess::NormalExit) << result.output.toStdString();
  EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
  EXPECT_TRUE(result.output.contains("quit probe: core thread running"))
      << result.output.toStdString();
  EXPECT_TRUE(result.output.contains("WindowElement.finalize: showing window"))
      << result.output.toStdString();
}

// -a picks a free server number and -s passes the 1024x768, 24-bit screen; the probe writes its
// screenshot to `shot`.
TEST(ShellProcessTest, AWindowFromABatchLooksSaneOnARealXServer) {
  const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
  if (xvfbRun.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString shot = dir.filePath("window.png");
  QProcessEnvironment env = freshHome(dir);
  env.insert("QT_QPA_PLATFORM", "xcb");
  const ProcessResult result =
      runProcess(xvfbRun, {"-a", "-s", "-screen 0 1024x768x24", SHELL_SCREENSHOT_PROBE_EXE, shot},
                 env);
  ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();

  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(480, 320));
  std::set<QRgb> colours;
  // A step of 4 samples 120 by 80 pixels of the 480x320 image; more than 3 distinct colours shows
  // the window drew content rather than a flat fill.
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 3u) << "the window is blank";
}

}  // namespace
}  // namespace shell
