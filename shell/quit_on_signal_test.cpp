// A termination signal that comes while typed keys are still on their way through the
// application: every key delivered before the signal reaches the core before the main window's
// close, so the last save holds it.
#include "shell/quit_on_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/services/kv_store_callback_impl.h"
#include "shell/testing/child_process.h"
#include "shell/testing/renderer_fixture.h"

namespace shell {
namespace {

using core::EventKind;
using testing::C;

class QuitOnSignalTest : public testing::RendererFixture {};

// Keys queued on the main thread when the signal comes (as the display connection's are) reach
// the core before the main window's close; a second signal while the first waits adds nothing.
TEST_F(QuitOnSignalTest, KeysQueuedBeforeTheSignalComeBeforeTheClose) {
  apply({C::CreateDesktopNativeWindow{1}, C::AttributeDesktopNativeWindowWindowId{1, "home"},
         C::AddEventListener{1, EventKind::close}, C::CreateNativeTextArea{2},
         C::AddEventListener{2, EventKind::input}, C::AppendChildren{1, {2}}});
  drainMainThread();
  sink.events.clear();
  auto* area = view<NativeTextAreaView>(2);
  ASSERT_NE(area, nullptr);
  for (const QString key : {"a", "b", "c"}) {
    QCoreApplication::postEvent(area, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, {}, key));
    QCoreApplication::postEvent(area, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, {}, key));
  }

  quitOnSignal(SIGTERM);
  quitOnSignal(SIGHUP);
  drainMainThread();

  std::vector<std::string> events;
  for (const core::ShellEvent& event : sink.events) {
    if (const auto* input = event.get_if<core::ShellEvent::Input>()) {
      events.push_back("input " + input->value);
    } else if (const auto* close = event.get_if<core::ShellEvent::Close>()) {
      events.push_back("close " + std::to_string(close->elementId));
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"input a", "input ab", "input abc", "close 1"}));
}

#ifdef SHELL_VELMORANT_EXE_WITH_CORE

// Runs the event loop until `done` holds or `boundMs` passes; whether `done` held. `done` is
// checked whenever one of `sources` has output or ends.
bool runUntil(const std::function<bool()>& done, int boundMs,
              std::initializer_list<QProcess*> sources) {
  if (done()) return true;
  QEventLoop loop;
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  const auto check = [&] {
    if (done()) loop.quit();
  };
  for (QProcess* source : sources) {
    QObject::connect(source, &QProcess::readyRead, &loop, check);
    QObject::connect(source, &QProcess::finished, &loop, check);
  }
  bound.start(boundMs);
  loop.exec();
  return done();
}

// An X server of the test's own, on a display number it chose itself. Killed when it goes.
class XServer {
 public:
  XServer() {
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start("Xvfb",
                    {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!m_process.waitForStarted(10'000)) return;
    QByteArray number;
    runUntil(
        [&] {
          number += m_process.readAllStandardOutput();
          return number.contains('\n') || m_process.state() != QProcess::Running;
        },
        30'000, {&m_process});
    if (number.contains('\n')) m_display = ":" + QString::fromLatin1(number.trimmed());
  }
  ~XServer() {
    m_process.kill();
    m_process.waitForFinished();
  }
  // Empty when the server did not start.
  const QString& display() const { return m_display; }

 private:
  QProcess m_process;
  QString m_display;
};

// xdotool with `args` on `display`; its standard output, or nullopt when it failed.
std::optional<QByteArray> xdotool(const QString& display, const QStringList& args) {
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  tool.setProcessEnvironment(env);
  tool.start("xdotool", args);
  if (!tool.waitForFinished(60'000) || tool.exitStatus() != QProcess::NormalExit ||
      tool.exitCode() != 0) {
    return std::nullopt;
  }
  return tool.readAllStandardOutput();
}

core::Bytes recordBytes(const std::string& text) { return core::Bytes(text.begin(), text.end()); }

// The note's stored text in the store at `path`, or nullopt.
std::optional<std::string> storedContent(const std::string& path, const std::string& session) {
  KvStoreCallbackImpl store(KvStoreOptions{path});
  std::optional<core::Bytes> stored;
  if (!store.kv_get("note_state:" + session, stored) || !stored) return std::nullopt;
  const std::string record(stored->begin(), stored->end());
  const std::string key = R"("content":")";
  const std::size_t start = record.find(key);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t end = record.find('"', start + key.size());
  if (end == std::string::npos) return std::nullopt;
  return record.substr(start + key.size(), end - start - key.size());
}

// The keys of the burst: letters and digits, which need no modifier.
std::string burstOf(int length) {
  const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string burst;
  for (int i = 0; i < length; ++i) burst += keys[static_cast<std::size_t>(i) % keys.size()];
  return burst;
}

// The whole program under a real X server, keys typed through the XTEST extension as fast as
// the server takes them, the signal right after the last one: every key typed before the
// signal is in the store when the process has ended.
TEST(QuitOnSignalProcessTest, KeysTypedBeforeTheSignalAreAllSaved) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
      QStandardPaths::findExecutable("xdotool").isEmpty()) {
    GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
  }
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the application takes a key many times slower than a user's build,
  // so the keys queued at the signal outlast the signal's bound on waiting for them; what is
  // tested is the order of the X server's events, which the other builds run.
  GTEST_SKIP() << "too slow under ThreadSanitizer to take a burst in within the bound";
#endif
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  const std::string session(64, 'e');
  const std::string burst = burstOf(3000);
  XServer server;
  ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string storePath =
        (home.path() + "/config/velmorant/defaults.sqlite3").toStdString();
    {
      KvStoreCallbackImpl store(KvStoreOptions{storePath});
      ASSERT_TRUE(store.kv_set(
          "auth_session", recordBytes(R"({"session":")" + session + R"(","auth_token":"tok"})")));
      ASSERT_TRUE(store.kv_set(
          "note_state:" + session,
          recordBytes(R"({"content":"","base_version":0,"last_edited_at_ms":0,"dirty":false})")));
    }
    QProcessEnvironment env = testing::freshHome(home);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", server.display());
    // Nothing answers there: the note stays unsent, and only the store keeps it.
    env.insert("VELMORANT_TEST_SERVICE_URL", "http://127.0.0.1:1");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(SHELL_VELMORANT_EXE_WITH_CORE, {});
    ASSERT_TRUE(app.waitForStarted(60'000));
    QByteArray output;
    const auto read = [&] {
      output += app.readAll();
      return false;
    };

    const std::optional<QByteArray> window = xdotool(
        server.display(), {"search", "--sync", "--onlyvisible", "--name", "Velmorant - Home"});
    ASSERT_TRUE(window.has_value()) << "no home window";
    const QString id = QString::fromLatin1(window->split('\n').first().trimmed());
    // Into the text area, which fills the window below the toolbar.
    ASSERT_TRUE(xdotool(server.display(), {"windowfocus", "--sync", id, "mousemove", "--window", id,
                                           "200", "200", "click", "1"}));
    // The note takes keys once it has been read from the store; keys before that change
    // nothing. One key at a time, each given a moment to come back as an `input`.
    const QByteArray inputLine = "velmorant_send_event: Input";
    bool taken = false;
    for (int attempt = 0; attempt < 60 && !taken; ++attempt) {
      ASSERT_TRUE(xdotool(server.display(), {"type", "x"}));
      taken = runUntil([&] { return read() || output.contains(inputLine); }, 1000, {&app});
    }
    ASSERT_TRUE(taken) << "the note never took a key:\n" << output.toStdString();

    // The burst, then at once the signal: most keys are still queued when it comes.
    QProcess typing;
    QProcessEnvironment typingEnv = QProcessEnvironment::systemEnvironment();
    typingEnv.insert("DISPLAY", server.display());
    typing.setProcessEnvironment(typingEnv);
    typing.start("xdotool", {"type", "--delay", "0", QString::fromStdString(burst)});
    ASSERT_TRUE(runUntil([&] { return read() || typing.state() == QProcess::NotRunning; }, 120'000,
                         {&app, &typing}));
    ASSERT_EQ(typing.exitCode(), 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), c.signal), 0);
    const bool ended =
        runUntil([&] { return read() || app.state() == QProcess::NotRunning; }, 60'000, {&app});
    if (!ended) app.kill();
    app.waitForFinished();
    output += app.readAll();
    ASSERT_TRUE(ended) << "the application did not end";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(output.contains("quit request: closing the main window first"));
    // The end may still wait behind the batches of the keys taken in (many times slower to apply
    // under a sanitizer) until the quit request's backstop; the save has come before that.

    const std::optional<std::string> content = storedContent(storePath, session);
    ASSERT_TRUE(content.has_value());
    // The probe keys ('x', one or more) and then every key of the burst.
    const std::size_t probes = content->find_first_not_of('x');
    ASSERT_NE(probes, 0u);
    const std::string typed = probes == std::string::npos ? "" : content->substr(probes);
    EXPECT_EQ(typed.size(), burst.size())
        << "keys lost: " << burst.size() - std::min(typed.size(), burst.size());
    EXPECT_TRUE(typed == burst) << "the stored text is not what was typed";
  }
}

#endif

}  // namespace
}  // namespace shell
