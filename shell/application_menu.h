// ApplicationMenu: the application's menu as the core last described it, shown by every
// window's menu bar. Before the core has sent a menu there is none and windows show no bar;
// after it, every window (also one made later) shows a bar with these groups, rebuilt whenever
// the menu is replaced. Main thread only.
//
// Every item is a standard action that the shell performs itself: the edit actions go to the
// focus widget's copy / cut / paste / selectAll / undo / redo slots, quit asks the application
// to end (requestQuit: the main window's close first, so its last save happens),
// and the window actions act on the window whose bar holds the item (Close reports `close`
// for it and leaves it open).
#pragma once

#include <QObject>
#include <optional>
#include <vector>

#include "core/boundary/records.h"

class QMenuBar;
class QKeySequence;
class QString;

namespace shell {

class WindowContentView;

class ApplicationMenu final : public QObject {
  Q_OBJECT

 public:
  // Replaces the menu as a whole and rebuilds every bar.
  void setMenus(std::vector<core::AppMenuGroup> menus);
  const std::optional<std::vector<core::AppMenuGroup>>& menus() const { return m_menus; }

 signals:
  void changed();

 private:
  std::optional<std::vector<core::AppMenuGroup>> m_menus;
};

// Fills `bar` (emptied first) with `menus`; the window actions act on `window`.
void populateMenuBar(QMenuBar* bar, const std::vector<core::AppMenuGroup>& menus,
                     WindowContentView* window);

// Ctrl + the key, and Shift too for redo; none for an empty key. Keys are single characters
// ("Z" for redo next to "z" for undo); letters name their key whatever their case.
QKeySequence menuShortcut(const QString& keyEquivalent, core::AppMenuAction action);

// The title a group's menu shows: an empty title would be an invisible menu.
QString menuTitle(const std::string& title);

}  // namespace shell
