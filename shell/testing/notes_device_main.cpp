// One device of the notes end-to-end test: the whole program (the real core and application,
// every real service, the shell on the platform the environment names) with a driver that acts
// as its user on commands read from standard input, one a line:
//   state         answers "state <read-only> <busy> <sync title>\t<text>": the note's text
//                 area (read-only 1 or 0, its whole text) and the toolbar's sync item (busy 1
//                 while it shows its busy indicator); "state none" while the home window has
//                 no text area yet
//   brief         answers as "state" does with the length of the text (UTF-16 code units) in
//                 place of the text: for notes too large to pass whole at every look
//   type <text>   puts the caret at the end of the note and types the text there, key by key,
//                 as a keyboard does (a read-only text area takes none); answers "typed"
//   replace <text>  selects the whole note with Ctrl+A and types the text over it; answers
//                 "typed"
//   sync          clicks the sync item's button; answers "synced", or "no sync" when it is not
//                 shown or disabled
// Answers go to standard output, one a line, each behind "device: "; the application's log goes
// to standard error. SIGTERM ends the program as the shell does (the close saves the note).
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <string>
#include <variant>

#include "shell/real_core_entry.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/renderer/elements/native_topbar_element.h"
#include "shell/services/curl_hop.h"
#include "shell/shell_main.h"
#include "shell/termination_signals.h"

namespace {

template <class T, class Wanted>
T* findShown(Wanted wanted) {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* found = qobject_cast<T*>(widget);
    if (found != nullptr && found->isVisible() && wanted(found)) return found;
  }
  return nullptr;
}

shell::NativeTextAreaView* noteArea() {
  return findShown<shell::NativeTextAreaView>([](shell::NativeTextAreaView*) { return true; });
}

// The sync item: the leading toolbar button.
shell::NativeTopbarItemView* syncItem() {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* item = qobject_cast<shell::NativeTopbarItemView*>(widget);
    if (item != nullptr && item->placement == core::TopbarItemPlacement::leading &&
        std::holds_alternative<core::TopbarItemKind::Button>(item->kind.value)) {
      return item;
    }
  }
  return nullptr;
}

QString syncTitle(const shell::NativeTopbarItemView* item) {
  return QString::fromStdString(std::get<core::TopbarItemKind::Button>(item->kind.value).title);
}

void answer(const std::string& line) {
  const std::string out = "device: " + line + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void handle(const std::string& command) {
  shell::NativeTextAreaView* area = noteArea();
  if (command == "state" || command == "brief") {
    const shell::NativeTopbarItemView* item = syncItem();
    if (area == nullptr || item == nullptr) {
      answer("state none");
      return;
    }
    std::string text;
    if (command == "brief") {
      text = std::to_string(area->document()->characterCount() - 1);
    } else {
      text = area->toPlainText().toStdString();
      for (char& c : text) {
        if (c == '\n') c = ' ';
      }
    }
    answer("state " + std::string(area->isReadOnly() ? "1" : "0") + " " +
           (item->loading ? "1" : "0") + " " + syncTitle(item).toStdString() + "\t" + text);
  } else if (command.rfind("type ", 0) == 0 && area != nullptr) {
    area->setFocus();
    area->moveCursor(QTextCursor::End);
    QTest::keyClicks(area, QString::fromStdString(command.substr(5)));
    answer("typed");
  } else if (command.rfind("replace ", 0) == 0 && area != nullptr) {
    area->setFocus();
    QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(area, QString::fromStdString(command.substr(8)));
    answer("typed");
  } else if (command == "sync") {
    const shell::NativeTopbarItemView* item = syncItem();
    QAbstractButton* button =
        item == nullptr ? nullptr : findShown<QAbstractButton>([&](QAbstractButton* b) {
          return b->isEnabled() && b->text() == syncTitle(item);
        });
    if (button == nullptr || item->disabled) {
      answer("no sync");
      return;
    }
    button->click();
    answer("synced");
  } else {
    answer("unknown " + command);
  }
}

void listen() {
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read,
                                       QCoreApplication::instance());
  auto* pending = new std::string();
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pending] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      // The test has gone: nothing more will come.
      notifier->setEnabled(false);
      return;
    }
    pending->append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end = pending->find('\n'); end != std::string::npos;
         end = pending->find('\n')) {
      const std::string command = pending->substr(0, end);
      pending->erase(0, end + 1);
      handle(command);
    }
  });
}

void drive() {
  // Runs inside the application object's constructor: the listening starts once the loop runs.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { listen(); }, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)

int main(int, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  shell::installTerminationSignals();
  shell::prepareCurl();
  static shell::RealCoreEntry core;
  // No arguments reach the core: any argument would be boot mode.
  char* args[] = {argv[0], nullptr};
  shell::runShell(1, args, core);
}
