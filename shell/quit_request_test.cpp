// Quit requests (the menu's quit item, the termination signals): the main window's close
// first, so its last save happens; the process ends at once only without a main window.
#include "shell/quit_request.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <string>

#include "shell/services/kv_store_callback_impl.h"
#include "shell/testing/child_process.h"
#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;

class QuitRequestTest : public testing::RendererFixture {};

TEST_F(QuitRequestTest, ClosesTheMainWindowAndNotTheWindowOverIt) {
  apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowWindowId{1, "home"},
         C::AddEventListener{1, EventKind::close}, C::CreateDesktopNativeWindow{2},
         C::AttributeDesktopNativeWindowParentWindowId{2, "home"},
         C::AddEventListener{2, EventKind::close}});
  ASSERT_NE(windowOf(2)->parentWidget(), nullptr);
  windowOf(2)->activateWindow();
  drainMainThread();
  sink.events.clear();

  EXPECT_EQ(mainWindowForQuit(), windowOf(1));
  requestQuit();

  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0], core::ShellEvent(core::ShellEvent::Close{1}));
  EXPECT_TRUE(windowOf(1)->isVisible());
}

TEST_F(QuitRequestTest, AWindowWithoutACloseListenerIsNoMainWindowAndTheLoopEnds) {
  apply({C::CreateDesktopNativeWindow{1}});
  EXPECT_EQ(mainWindowForQuit(), nullptr);
  // A bound on the wait below, should the request not end the loop.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(30'000);
  requestQuit();
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(sink.events.empty());
}

// The helpers of the process tests, which are built only beside the programs they start.
#if defined(SHELL_CLOSE_SAVE_PROBE_EXE) || defined(SHELL_VELMORANT_EXE_WITH_CORE)
struct Ended {
  bool finished = false;
  QProcess::ExitStatus status = QProcess::CrashExit;
  int code = -1;
  QString output;
};

// Waits (bounded) for the process to end; kills it when the bound passes.
Ended waitForEnd(QProcess& process, int boundMs) {
  Ended ended;
  ended.finished = process.waitForFinished(boundMs);
  if (!ended.finished) {
    process.kill();
    process.waitForFinished();
  }
  ended.status = process.exitStatus();
  ended.code = process.exitCode();
  ended.output = QString::fromUtf8(process.readAll());
  return ended;
}

// A fresh home on the offscreen platform.
QProcessEnvironment offscreenFreshHome(const QTemporaryDir& home) {
  QProcessEnvironment env = testing::freshHome(home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}
#endif

#ifdef SHELL_CLOSE_SAVE_PROBE_EXE
core::Bytes bytes(const std::string& text) { return core::Bytes(text.begin(), text.end()); }

// The whole program with a stored session and its note (empty, as a new session stores it):
// text typed right before a signal or the quit item is in the store when the process has
// ended, through the main window's close.
TEST(QuitRequestProcessTest, ASignalOrTheQuitItemRightAfterTypingEndsWithTheNoteSaved) {
  const std::string session(64, 'e');
  for (const char* end : {"SIGTERM", "SIGINT", "SIGHUP", "menu"}) {
    SCOPED_TRACE(end);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string storePath = (home.path() + "/config/velmorant/defaults.sqlite3").toStdString();
    {
      KvStoreCallbackImpl store(KvStoreOptions{storePath});
      ASSERT_TRUE(store.kv_set("auth_session", bytes(R"({"session":")" + session +
                                                     R"(","auth_token":"tok"})")));
      ASSERT_TRUE(store.kv_set(
          "note_state:" + session,
          bytes(R"({"content":"","base_version":0,"last_edited_at_ms":0,"dirty":false})")));
    }
    QProcessEnvironment env = offscreenFreshHome(home);
    env.insert("VELMORANT_PROBE_END", end);
    // Nothing answers there: the engine's first exchange fails and the note stays unsent.
    env.insert("VELMORANT_TEST_SERVICE_URL", "http://127.0.0.1:1");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(SHELL_CLOSE_SAVE_PROBE_EXE, {});
    const Ended ended = waitForEnd(process, 120'000);
    ASSERT_TRUE(ended.finished) << ended.output.toStdString();
    EXPECT_EQ(ended.status, QProcess::NormalExit) << ended.output.toStdString();
    EXPECT_EQ(ended.code, 0) << ended.output.toStdString();
    EXPECT_TRUE(ended.output.contains("close-save probe: typing, then ending"));
    EXPECT_TRUE(ended.output.contains("quit request: closing the main window first"));
    EXPECT_FALSE(ended.output.contains("did not end the application in time"));

    KvStoreCallbackImpl store(KvStoreOptions{storePath});
    std::optional<core::Bytes> stored;
    ASSERT_TRUE(store.kv_get("note_state:" + session, stored));
    ASSERT_TRUE(stored.has_value());
    const std::string record(stored->begin(), stored->end());
    EXPECT_NE(record.find(R"("content":"typed just before the end")"), std::string::npos)
        << record;
    EXPECT_NE(record.find(R"("dirty":true)"), std::string::npos) << record;
  }
}
#endif

#ifdef SHELL_VELMORANT_EXE_WITH_CORE
// Boot mode has no window: a signal ends the process as if it were not handled (a killed
// health probe never passes for one that succeeded).
TEST(QuitRequestProcessTest, ASignalInBootModeEndsTheProcessByThatSignal) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess process;
  process.setProcessEnvironment(offscreenFreshHome(home));
  process.setProcessChannelMode(QProcess::MergedChannels);
  // Waits for this test process to end: it stays in boot mode until signalled.
  process.start(SHELL_VELMORANT_EXE_WITH_CORE,
                {"--wait-for-pid-then-replace-and-run", QString::number(::getpid()),
                 home.path() + "/Velmorant.app"});
  ASSERT_TRUE(process.waitForStarted(60'000));
  const QByteArray output = testing::readUntil(process, "applicationDidFinishLaunching", 60'000);
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  const Ended ended = waitForEnd(process, 60'000);
  ASSERT_TRUE(ended.finished);
  EXPECT_EQ(ended.status, QProcess::CrashExit) << (output + ended.output.toUtf8()).toStdString();
}
#endif

}  // namespace
}  // namespace shell
