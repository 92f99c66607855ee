// The application end to end: the real shell offscreen with every real service, the
// application on a private core, the local service on loopback and the SQLite store in a
// temporary home, driven by clicks and key presses.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <string>

#include "app/auth/auth.h"
#include "app/auth/records.h"
#include "app/notes/record.h"
#include "shell/presentation_callback_impl.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/testing/child_process.h"
#include "shell/testing/end_to_end.h"

namespace shell {
namespace {

using testing::EndToEnd;
using testing::EndToEndOptions;

const std::string kCode = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

void expectNoSecretIn(const std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(text.find(secret), std::string::npos) << "a secret reached standard error";
  }
}

// The window's top left as the application places it: centred in the primary screen's
// available area.
QPoint centredOrigin(int width, int height) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  return QPoint(static_cast<int>(std::lround(area.x() + (area.width() - width) * 0.5)),
                static_cast<int>(std::lround(area.y() + (area.height() - height) * 0.5)));
}

void goToManualEntry(EndToEnd& app) {
  ASSERT_TRUE(app.waitForWindow("Velmorant - Login")) << app.stderrText();
  ASSERT_TRUE(app.click("login-root-login"));
  ASSERT_TRUE(app.waitForWindow("Velmorant - Scan"));
  ASSERT_TRUE(app.click("login-scan-manual"));
  ASSERT_TRUE(app.waitForWindow("Velmorant - Input"));
}

TEST(EndToEndTest, StartWithNewSessionGoesHomeWithTheSessionStoredAndNoLogin) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  std::string session;
  {
    EndToEndOptions options;
    options.home = home.path().toStdString();
    EndToEnd app(std::move(options));
    ASSERT_TRUE(app.waitForWindow("Velmorant - Login")) << app.stderrText();
    EXPECT_EQ(app.visibleWindow("Velmorant - Login")->pos(), centredOrigin(400, 600));
    EXPECT_EQ(app.buttonLabel("login-root-start-without-auth"), "Start with new session");

    ASSERT_TRUE(app.click("login-root-start-without-auth"));
    ASSERT_TRUE(app.waitForWindow("Velmorant - Home")) << app.stderrText();
    // 1200 x 800 is larger than the test's screen: the window opens on it, as large as fits.
    QWidget* homeWindow = app.visibleWindow("Velmorant - Home");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(homeWindow->frameGeometry()));
    EXPECT_EQ(homeWindow->frameGeometry().width(), area.width());

    const std::optional<std::string> stored = app.stored("auth_session");
    ASSERT_TRUE(stored.has_value());
    const auto record = ::auth::read_auth_session(*stored);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(::auth::is_session_id(record->session));
    // The app's token for a new session is the one the service derives for it.
    EXPECT_EQ(record->auth_token, devservice::token_of(record->session));
    session = record->session;
    EXPECT_EQ(std::filesystem::status(app.storePath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(app.service().requestsTo("POST", ::auth::kLoginPath).empty());
    expectNoSecretIn(app.stderrText(), {record->session, record->auth_token});
  }

  // Started again over the same store, the app opens at home.
  EndToEndOptions again;
  again.home = home.path().toStdString();
  EndToEnd app(std::move(again));
  ASSERT_TRUE(app.waitForWindow("Velmorant - Home")) << app.stderrText();
  EXPECT_NE(app.stderrText().find("startup: session found in KV, navigating to Home"),
            std::string::npos);
  EXPECT_EQ(app.state().route, app::Route::home(false));
  expectNoSecretIn(app.stderrText(), {session});
}

// Keys arrive in bursts faster than the core's answers are shown (a text expander, keys queued
// while the program was busy): every key is handled by the core at once, and the batches that
// echo the text wait on the main queue until the burst is over. The note shown, the note
// stored on the device and the service's note are exactly what was typed.
TEST(EndToEndTest, KeysTypedFasterThanTheCoreAnswersAreStoredAsTyped) {
  EndToEnd app;
  ASSERT_TRUE(app.waitForWindow("Velmorant - Login")) << app.stderrText();
  ASSERT_TRUE(app.click("login-root-start-without-auth"));
  ASSERT_TRUE(app.waitForWindow("Velmorant - Home")) << app.stderrText();
  NativeTextAreaView* area = app.editableNote();
  ASSERT_NE(area, nullptr);
  area->setFocus();
  QString typed;
  for (int burst = 0; burst < 4; ++burst) {
    QString keys;
    for (int i = 0; i < 150; ++i) keys += i % 9 == 8 ? QChar(u' ') : QChar(u'a' + (burst + i) % 26);
    QTest::keyClicks(area, keys);  // no event is processed in between
    typed += keys;
    QCoreApplication::processEvents();  // the echoes of the burst arrive
  }
  const std::string expected = typed.toStdString();
  std::optional<notes::NoteRecord> stored;
  // Settled: the service holds what the app holds, and the engine is idle.
  ASSERT_TRUE(app.waitUntil([&] {
    const std::string session = app.state().session_code;
    const auto held = app.service().service().notes().note(devservice::token_of(session));
    const auto raw = app.stored(notes::note_key(session));
    stored = raw ? notes::read_note_record(*raw) : std::nullopt;
    return held && stored && app.state().sync_status == 0 && !stored->dirty &&
           held->content == app.state().note_text && stored->content == held->content;
  })) << app.stderrText();
  EXPECT_TRUE(area->textUtf8() == expected) << "shown: " << area->textUtf8();
  EXPECT_EQ(area->textCursor().position(), static_cast<int>(typed.size()));
  EXPECT_TRUE(stored->content == expected) << "stored: " << stored->content;
}

TEST(EndToEndTest, ATypedCodeLogsInAtTheServiceAndTheProgramRestoresTheSession) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  {
    EndToEndOptions options;
    options.home = home.path().toStdString();
    EndToEnd app(std::move(options));
    goToManualEntry(app);
    ASSERT_TRUE(app.typeText("login-input-code", QString::fromStdString(kCode)));
    ASSERT_TRUE(app.waitUntil([&] { return app.state().code_input == kCode; }));
    ASSERT_TRUE(app.click("login-input-login"));
    ASSERT_TRUE(app.waitForWindow("Velmorant - Home")) << app.stderrText();

    const auto logins = app.service().requestsTo("POST", ::auth::kLoginPath);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].body, R"({"session":")" + kCode + R"("})");
    // The app's one header arrives as it sent it; no credential goes with a login.
    int contentTypes = 0;
    for (const auto& [name, value] : logins[0].headers) {
      const QString lower = QString::fromStdString(name).toLower();
      if (lower == "content-type") {
        ++contentTypes;
        EXPECT_EQ(value, "application/json");
      }
      EXPECT_NE(lower, "authorization");
    }
    EXPECT_EQ(contentTypes, 1);

    const std::optional<std::string> stored = app.stored("auth_session");
    ASSERT_TRUE(stored.has_value());
    const auto record = ::auth::read_auth_session(*stored);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->session, kCode);
    EXPECT_EQ(record->auth_token, devservice::token_of(kCode));
    EXPECT_EQ(app.state().code_input, "");
    expectNoSecretIn(app.stderrText(), {kCode, record->auth_token});
  }

  // The program itself, started offscreen over the same configuration folder.
  QProcessEnvironment env = testing::freshHome(home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(SHELL_VELMORANT_EXE, {});
  ASSERT_TRUE(program.waitForStarted(60'000));
  QByteArray output =
      testing::readUntil(program, "startup: session found in KV, navigating to Home", 120'000);
  program.kill();
  program.waitForFinished();
  output += program.readAll();
  EXPECT_TRUE(output.contains("startup: session found in KV, navigating to Home"))
      << output.toStdString();
  expectNoSecretIn(output.toStdString(), {kCode, devservice::token_of(kCode)});
}

TEST(EndToEndTest, ARejectedLoginShowsARealAlertAndOkGivesTheButtonBack) {
  EndToEnd app;
  app.service().service().script("POST", std::string(::auth::kLoginPath), {401, "{}"});
  goToManualEntry(app);
  ASSERT_TRUE(app.typeText("login-input-code", QString::fromStdString(kCode)));
  ASSERT_TRUE(app.waitUntil([&] { return app.state().code_input == kCode; }));
  ASSERT_TRUE(app.click("login-input-login"));

  ASSERT_TRUE(app.waitUntil([&] { return app.visibleAlert() != nullptr; })) << app.stderrText();
  AlertBox* box = app.visibleAlert();
  EXPECT_EQ(box->text(), "Login failed");
  EXPECT_EQ(box->informativeText(), ::auth::kRejected);
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->buttons().front()->text(), "OK");
  EXPECT_EQ(app.buttonLabel("login-input-login"), "loading ...");

  QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
  ASSERT_TRUE(app.waitForLabel("login-input-login", "Login"));
  EXPECT_EQ(app.visibleWindowTitles(), QStringList{"Velmorant - Input"});
  EXPECT_EQ(app.state().code_input, kCode);
  EXPECT_FALSE(app.stored("auth_session").has_value());
  EXPECT_EQ(app.service().requestsTo("POST", ::auth::kLoginPath).size(), 1u);
  expectNoSecretIn(app.stderrText(), {kCode, devservice::token_of(kCode)});
}

TEST(EndToEndTest, AStoreThatCannotBeOpenedLeavesTheEntryWindowAndAlertsOnANewSession) {
  // The store's file is a symbolic link: the store refuses it, and every call fails.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const std::filesystem::path folder = home.path().toStdString() + "/config/velmorant";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(home.path().toStdString() + "/elsewhere",
                                  folder / "defaults.sqlite3");

  EndToEndOptions options;
  options.home = home.path().toStdString();
  EndToEnd app(std::move(options));
  ASSERT_TRUE(app.waitForWindow("Velmorant - Login")) << app.stderrText();
  ASSERT_TRUE(app.click("login-root-start-without-auth"));
  ASSERT_TRUE(app.waitUntil([&] { return app.visibleAlert() != nullptr; })) << app.stderrText();
  AlertBox* box = app.visibleAlert();
  EXPECT_EQ(box->text(), "Login failed");
  EXPECT_EQ(box->informativeText(), ::auth::kNotSaved);
  EXPECT_EQ(app.buttonLabel("login-root-start-without-auth"), "loading ...");

  QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
  ASSERT_TRUE(app.waitForLabel("login-root-start-without-auth", "Start with new session"));
  EXPECT_EQ(app.visibleWindowTitles(), QStringList{"Velmorant - Login"});
  // The start-up read failed without a word; the link was left alone.
  EXPECT_EQ(app.stderrText().find("startup: "), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "defaults.sqlite3"));
  EXPECT_FALSE(std::filesystem::exists(home.path().toStdString() + "/elsewhere"));
}

}  // namespace
}  // namespace shell
