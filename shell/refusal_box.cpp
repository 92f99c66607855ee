#include "shell/refusal_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <fstream>

namespace shell {

namespace {

// The file that a test build writes the shown box's text to; empty in a normal build or run.
std::string testBoxFile() {
#ifdef VELMORANT_TEST_OVERRIDES
  if (const char* file = std::getenv("VELMORANT_TEST_BOX_FILE")) return file;
#endif
  return {};
}

bool displayNamed() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool platformShowsWindows() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  return platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
}

}  // namespace

bool refusalBoxCanBeSeen() { return displayNamed() && platformShowsWindows(); }

void showRefusalBox(const std::string& reason) {
  const std::string answerFile = testBoxFile();
  if (!displayNamed() || (!platformShowsWindows() && answerFile.empty())) return;
  if (QApplication::instance() == nullptr) {
    // Lives until the process ends (with _exit); Qt keeps a reference to the count.
    static int argc = 1;
    static char name[] = "velmorant";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  std::string text = reason;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Velmorant"), QString::fromStdString(text),
                  QMessageBox::Ok);
  if (!answerFile.empty()) {
    QTimer::singleShot(0, &box, [&box, answerFile] {
      std::ofstream(answerFile, std::ios::binary) << box.text().toStdString();
      box.accept();
    });
  }
  box.exec();
}

}  // namespace shell
