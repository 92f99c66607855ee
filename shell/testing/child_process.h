// Helpers for tests that start the velmorant executable (or a probe of it) as a child process.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace shell::testing {

// The environment of a child that owns its world: HOME, every XDG base folder and TMPDIR lie in
// `home`, a fresh temporary folder, so neither the child nor what it starts (xvfb-run, openbox,
// Qt's caches) reads or writes the HOME of the person running the tests, nor meets a copy of
// the application that runs there; and it asks for no reset of the state.
//
// It has no session bus either. On a real X server Qt's accessibility bridge asks for the
// session bus at a widget's first accessibility update (a button's text, say): with the user's
// address it joins the user's desktop session, whose libdbus connection Qt's D-Bus thread and
// the main thread share out of ThreadSanitizer's sight (it reports a race there); with no
// address at all libdbus starts a bus of its own for the X display (dbus-launch, when dbus-x11
// is installed), which leaves its files in HOME. The address here names a socket in `home`
// that nothing serves, so no connection is made at all. No accessibility bus is named and Qt
// is not asked to keep accessibility on.
inline QProcessEnvironment freshHome(const QTemporaryDir& home) {
  const QString root = home.path();
  QDir dir(root);
  for (const char* folder : {"config", "data", "cache", "state", "runtime", "tmp"}) {
    dir.mkpath(QString::fromLatin1(folder));
  }
  QFile::setPermissions(dir.filePath("runtime"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", root);
  env.insert("XDG_CONFIG_HOME", root + "/config");
  env.insert("XDG_DATA_HOME", root + "/data");
  env.insert("XDG_CACHE_HOME", root + "/cache");
  env.insert("XDG_STATE_HOME", root + "/state");
  env.insert("XDG_RUNTIME_DIR", root + "/runtime");
  env.insert("TMPDIR", root + "/tmp");
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/runtime/no-session-bus");
  for (const char* name : {"DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "AT_SPI_BUS_ADDRESS",
                           "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                           "VELMORANT_RESET_STATE"}) {
    env.remove(name);
  }
  return env;
}

// Reads the process's output until it holds `marker`, the process ends, or no output comes
// for `boundMs`; returns what was read.
inline QByteArray readUntil(QProcess& process, const QByteArray& marker, int boundMs) {
  QByteArray output;
  while (!output.contains(marker) && process.state() == QProcess::Running) {
    if (!process.waitForReadyRead(boundMs)) break;
    output += process.readAll();
  }
  return output;
}

}  // namespace shell::testing
