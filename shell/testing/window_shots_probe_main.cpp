// Runs the application end to end (the end-to-end fixture: the real shell, the application on
// a private core, the local service on loopback) and saves what a new user meets as PNG grabs
// of the window server's pixels, into the folder named by the first argument:
//   login.png    the login window;
//   code.png     the manual entry window with a pasted 64-digit code;
//   alert.png    the alert for a code of the wrong form, as the screen shows it with the
//                window manager's frame when there is one;
//   home.png     the home window with the note's placeholder;
//   syncing.png  the home window while a sync waits for the service;
//   syncing-later.png  the same, once the busy indicator has turned;
//   profile.png  the profile window with the pairing code.
// Beside them, geometry.txt: one line per widget that the checks look at,
//   <shot> <name> <x> <y> <width> <height>
// in the pixels of that grab; lines of the shot "frames": the screen's available area ("area")
// and, on the screen, the frame and the client area of the login and home windows ("login",
// "login-client", "home", "home-client"), each taken once the window has its frame, when the
// whole screen is saved as login-screen.png and home-screen.png; and one
// line per colour the checks compare with,
//   colour <name> #aarrggbb
// With a second argument, --window-manager, the probe first starts the openbox window manager
// on the display and waits until it runs; it ends it before exiting.
// Exit status 0 on success, another value naming the step that failed (its reason on standard
// output). Meant to run under xvfb-run with QT_QPA_PLATFORM=xcb.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <string>
#include <string_view>

#include "devservice/notes.h"
#include "shell/presentation_callback_impl.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/renderer/elements/native_topbar_element.h"
#include "shell/renderer/elements/topbar_bar.h"
#include "shell/renderer/elements/topbar_spinner.h"
#include "shell/testing/end_to_end.h"
#include "shell/testing/window_grab.h"

namespace {

using shell::testing::EndToEnd;

// The window manager that --window-manager starts; ended by finish.
pid_t windowManager = 0;

// The fixture captures standard error for the application's log, so the reason of a failure
// goes to standard output.
[[noreturn]] void finish(int status, const char* why = nullptr) {
  if (windowManager != 0) {
    ::kill(windowManager, SIGTERM);
    ::waitpid(windowManager, nullptr, 0);
  }
  if (why != nullptr) std::fprintf(stdout, "window shots probe: %s\n", why);
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

class Shots {
 public:
  explicit Shots(QString folder) : m_folder(std::move(folder)), m_geometry(&m_file) {
    m_file.setFileName(QDir(m_folder).filePath("geometry.txt"));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Text)) finish(2, "geometry.txt");
  }

  // Waits until the window server shows `window` and its last paint has reached it, then
  // saves its pixels as <name>.png.
  void grab(QWidget* window, const QString& name) {
    if (!QTest::qWaitForWindowExposed(window, 20'000)) finish(3, "window not exposed");
    shell::testing::paintOnServer(window);
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    if (!shot.save(QDir(m_folder).filePath(name + ".png"), "PNG")) finish(4, "PNG not saved");
  }

  // As grab, but the screen's pixels where the window and its frame are.
  void grabFramed(QWidget* window, const QString& name) {
    if (!QTest::qWaitForWindowExposed(window, 20'000)) finish(3, "window not exposed");
    shell::testing::paintOnServer(window);
    const QRect frame = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                      frame.height());
    if (!shot.save(QDir(m_folder).filePath(name + ".png"), "PNG")) finish(4, "PNG not saved");
  }

  // `widget`'s rectangle in the pixels of its window's grab.
  void place(const QString& shot, const QString& name, const QWidget* widget) {
    if (widget == nullptr) finish(5, qPrintable("no widget for " + name));
    rect(shot, name, QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()));
  }

  void rect(const QString& shot, const QString& name, const QRect& r) {
    m_geometry << shot << ' ' << name << ' ' << r.x() << ' ' << r.y() << ' ' << r.width() << ' '
               << r.height() << '\n';
  }

  // The window's frame and client area on the screen, and the screen's available area, once
  // the window has its frame (when a window manager runs) and stands where that frame puts
  // it; then the screen, once the last paint is shown.
  void frames(shell::WindowContentView* window, const QString& name) {
    if (window == nullptr) finish(8, qPrintable(name + " is no window view"));
    if (windowManager != 0 && !QTest::qWaitFor([&] { return window->placementSettled(); }, 20'000)) {
      finish(17, qPrintable("the window manager did not frame " + name));
    }
    rect("frames", "area", window->screen()->availableGeometry());
    rect("frames", name, window->frameGeometry());
    rect("frames", name + "-client", window->geometry());
    if (!QTest::qWaitForWindowExposed(window, 20'000)) finish(3, "window not exposed");
    QTest::qWait(300);
    if (!window->screen()->grabWindow(0).save(QDir(m_folder).filePath(name + "-screen.png"), "PNG")) {
      finish(4, "PNG not saved");
    }
  }

  void colour(const QString& name, const QColor& colour) {
    m_geometry << "colour " << name << ' ' << colour.name(QColor::HexArgb) << '\n';
  }

  void close() { m_geometry.flush(); }

 private:
  QString m_folder;
  QFile m_file;
  QTextStream m_geometry;
};

QWidget* waitForWindow(EndToEnd& app, const QString& title) {
  if (!app.waitUntil([&] { return app.visibleWindow(title) != nullptr; })) {
    finish(6, qPrintable("no window " + title));
  }
  return app.visibleWindow(title);
}

shell::TopbarSpinner* visibleSpinner(QWidget* bar) {
  for (auto* spinner : bar->findChildren<shell::TopbarSpinner*>()) {
    if (spinner->isVisible()) return spinner;
  }
  return nullptr;
}

// The separator entry of the toolbar: a fixed-size entry that is no button and no spinner.
QWidget* separatorOf(shell::TopbarBar* bar) {
  for (const shell::TopbarBarItem& entry : bar->items()) {
    if (entry.view != nullptr && entry.view->inherits("QFrame") &&
        !entry.view->inherits("QLabel")) {
      return entry.view;
    }
  }
  return nullptr;
}

}  // namespace

// Starts openbox; it runs its start-up command, which makes `started`, once it manages the
// display. Called before any thread is started: a sanitizer's runtime may not survive a fork
// of a process with threads.
void startWindowManager(const std::string& started) {
  const std::string startup = "touch '" + started + "'";
  const char* arguments[] = {"openbox", "--sm-disable", "--startup", startup.c_str(), nullptr};
  if (::posix_spawnp(&windowManager, "openbox", nullptr, nullptr,
                     const_cast<char* const*>(arguments), environ) != 0) {
    windowManager = 0;
    finish(18, "openbox did not start");
  }
}

int main(int argc, char** argv) {
  const bool withWindowManager = argc == 3 && std::string_view(argv[2]) == "--window-manager";
  if (argc != 2 && !withWindowManager) {
    finish(2, "usage: window_shots_probe <folder> [--window-manager]");
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const std::string windowManagerStarted = std::string(argv[1]) + "/window-manager-started";
  if (withWindowManager) startWindowManager(windowManagerStarted);
  auto* qapp = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  (void)qapp;
  if (withWindowManager &&
      !QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(windowManagerStarted)); },
                       30'000)) {
    finish(18, "openbox did not come up");
  }
  Shots shots(folder);
  // The fixture goes with the process (_exit): its threads may still be running.
  auto* app = new EndToEnd;

  QWidget* login = waitForWindow(*app, "Velmorant - Login");
  if (!app->waitUntil([&] {
        QWidget* button = app->widget("login-root-login");
        return button != nullptr && button->isVisible();
      })) {
    finish(5, "no login button");
  }
  shots.place("login", "login-button", app->widget("login-root-login"));
  shots.grab(login, "login");
  shots.frames(qobject_cast<shell::WindowContentView*>(login), "login");

  // The manual entry window with a pasted code, then the alert for a code of the wrong form.
  if (!app->click("login-root-login")) finish(16, "login");
  waitForWindow(*app, "Velmorant - Scan");
  if (!app->click("login-scan-manual")) finish(16, "enter code manually");
  QWidget* input = waitForWindow(*app, "Velmorant - Input");
  auto* code = qobject_cast<shell::NativeTextAreaView*>(app->widget("login-input-code"));
  if (code == nullptr) finish(16, "no code field");
  code->setFocus();
  code->insertPlainText(QStringLiteral("0123456789").repeated(7).left(64));
  shots.place("code", "code", code);
  shots.grab(input, "code");
  code->insertPlainText(QStringLiteral("x"));
  if (!app->click("login-input-login")) finish(16, "login with the code");
  if (!app->waitUntil([&] { return app->visibleAlert() != nullptr; })) finish(16, "no alert");
  QWidget* alert = app->visibleAlert();
  shots.grabFramed(alert, "alert");
  alert->close();
  if (!app->click("login-input-back")) finish(16, "back");
  waitForWindow(*app, "Velmorant - Scan");
  if (!app->click("login-scan-back")) finish(16, "back to the login window");
  waitForWindow(*app, "Velmorant - Login");

  if (!app->click("login-root-start-without-auth")) finish(7, "start without login");
  QWidget* home = waitForWindow(*app, "Velmorant - Home");
  auto* window = qobject_cast<shell::WindowContentView*>(home);
  if (window == nullptr) finish(8, "home is no window view");
  auto* bar = qobject_cast<shell::TopbarBar*>(window->toolbar());
  if (bar == nullptr) finish(8, "home has no toolbar");
  // The bar has its entries and the first sync after the start has ended.
  if (!app->waitUntil([&] {
        return separatorOf(bar) != nullptr && separatorOf(bar)->isVisible() &&
               visibleSpinner(bar) == nullptr;
      })) {
    finish(9, "no toolbar entries, or the first sync runs");
  }
  auto* note = home->findChild<shell::NativeTextAreaView*>();
  if (note == nullptr || !note->isPlaceholderShown()) finish(10, "no placeholder");
  shots.place("home", "note", note);
  shots.place("home", "bar", bar);
  shots.place("home", "separator", separatorOf(bar));
  shots.colour("placeholder", note->palette().color(QPalette::PlaceholderText));
  shots.colour("text", note->palette().color(QPalette::Text));
  shots.colour("base", note->palette().color(QPalette::Base));
  shots.grab(home, "home");
  shots.frames(window, "home");

  // A sync that waits for the service shows the busy indicator in place of its button.
  app->service().service().notes().push_fault("GET", {devservice::NoteFault::Kind::hold});
  auto* sync = qobject_cast<shell::NativeTopbarItemView*>(app->widget("home-sync"));
  if (sync == nullptr) finish(11, "no sync item");
  sync->activateItem();
  shell::TopbarSpinner* spinner = nullptr;
  if (!app->waitUntil([&] { return (spinner = visibleSpinner(bar)) != nullptr; })) {
    finish(12, "no busy indicator");
  }
  shots.place("syncing", "bar", bar);
  shots.place("syncing", "spinner", spinner);
  shots.place("syncing", "separator", separatorOf(bar));
  shots.grab(home, "syncing");
  // The indicator turns: the screen shows it otherwise after a while.
  const QRect spinnerOnScreen(spinner->mapToGlobal(QPoint(0, 0)), spinner->size());
  const auto spinnerPixels = [&] {
    return home->screen()
        ->grabWindow(0, spinnerOnScreen.x(), spinnerOnScreen.y(), spinnerOnScreen.width(),
                     spinnerOnScreen.height())
        .toImage();
  };
  const QImage firstPixels = spinnerPixels();
  if (!QTest::qWaitFor([&] { return spinnerPixels() != firstPixels; }, 10'000)) {
    finish(12, "the busy indicator stands still");
  }
  shots.place("syncing-later", "spinner", spinner);
  shots.grab(home, "syncing-later");
  app->service().service().release_held();
  if (!app->waitUntil([&] { return visibleSpinner(bar) == nullptr; })) finish(13, "sync hangs");

  auto* profileItem = qobject_cast<shell::NativeTopbarItemView*>(app->widget("home-profile"));
  if (profileItem == nullptr) finish(14, "no profile item");
  profileItem->activateItem();
  QWidget* profile = waitForWindow(*app, "Profile");
  if (!app->waitUntil([&] {
        QWidget* code = app->widget("profile-pairing-code");
        return code != nullptr && code->isVisible();
      })) {
    finish(15, "no pairing code");
  }
  shots.place("profile", "code", app->widget("profile-pairing-code"));
  shots.place("profile", "copy-button", app->widget("profile-copy-button"));
  shots.grab(profile, "profile");
  shots.close();
  finish(0);
}
