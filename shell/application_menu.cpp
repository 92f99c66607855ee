#include "shell/application_menu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "shell/quit_request.h"
#include "shell/renderer/containerElements/window_element.h"

namespace shell {

void ApplicationMenu::setMenus(std::vector<core::AppMenuGroup> menus) {
  m_menus = std::move(menus);
  emit changed();
}

QKeySequence menuShortcut(const QString& keyEquivalent, core::AppMenuAction action) {
  if (keyEquivalent.isEmpty()) return {};
  const QChar key = keyEquivalent.at(0).toUpper();
  Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
  if (action == core::AppMenuAction::editRedo) modifiers |= Qt::ShiftModifier;
  // For printable ASCII, Qt's key codes are the upper-case characters' codes.
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key.unicode())));
}

QString menuTitle(const std::string& title) {
  return title.empty() ? QStringLiteral("Velmorant") : QString::fromStdString(title);
}

namespace {

// Calls the focus widget's slot of that name, when it has one.
void sendToFocusWidget(const char* slot) {
  if (QWidget* focus = QApplication::focusWidget()) {
    QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
  }
}

void perform(core::AppMenuAction action, const QPointer<WindowContentView>& window) {
  using A = core::AppMenuAction;
  switch (action) {
    case A::editCopy:
      return sendToFocusWidget("copy");
    case A::editCut:
      return sendToFocusWidget("cut");
    case A::editPaste:
      return sendToFocusWidget("paste");
    case A::editRedo:
      return sendToFocusWidget("redo");
    case A::editSelectAll:
      return sendToFocusWidget("selectAll");
    case A::editUndo:
      return sendToFocusWidget("undo");
    case A::quit:
      return requestQuit();
    case A::windowClose:
      if (window) window->requestClose();
      return;
    case A::windowMinimize:
      if (window) window->showMinimized();
      return;
    case A::windowZoom:
      if (window) window->isMaximized() ? window->showNormal() : window->showMaximized();
      return;
  }
}

QString escapeMnemonic(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

}  // namespace

void populateMenuBar(QMenuBar* bar, const std::vector<core::AppMenuGroup>& menus,
                     WindowContentView* window) {
  // Menus are owned by the bar; clear() deletes its actions but not the menus, so they go
  // explicitly (later, in case one of their actions is being triggered right now).
  for (QMenu* old : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  bar->clear();
  const QPointer<WindowContentView> target(window);
  for (const core::AppMenuGroup& group : menus) {
    QMenu* menu = bar->addMenu(escapeMnemonic(menuTitle(group.title)));
    for (const core::AppMenuItem& item : group.items) {
      if (std::holds_alternative<core::AppMenuItem::Divider>(item.value)) {
        menu->addSeparator();
        continue;
      }
      const auto& known = std::get<core::AppMenuItem::WellKnown>(item.value);
      QAction* action = menu->addAction(escapeMnemonic(QString::fromStdString(known.title)));
      action->setShortcut(menuShortcut(QString::fromStdString(known.keyEquivalent), known.action));
      QObject::connect(action, &QAction::triggered, bar,
                       [kind = known.action, target] { perform(kind, target); });
    }
  }
}

}  // namespace shell
