// Helpers for tests that start the velmorant executable as a child process.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace shell::testing {

// An environment whose home and configuration folders are a fresh temporary folder, so the
// executable never touches the user's own store, and which asks for no reset of the state.
inline QProcessEnvironment freshHome(const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  env.remove("VELMORANT_RESET_STATE");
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
