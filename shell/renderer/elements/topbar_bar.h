// TopbarBar: the toolbar widget that a topbar element puts in its window's chrome, below the
// menu bar. It shows the items it was last given in their order, flexible spaces sharing the
// room left over, and moves the items that do not fit into the "»" overflow menu by their
// visibility priority (see topbar_overflow.h), read afresh from each item at every layout.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QMenu;
class QToolButton;

namespace shell {

class NativeTopbarItemView;

// One entry of the bar, as the toolbar delegate builds it for an identifier.
struct TopbarBarItem {
  QString identifier;
  // The widget shown in the bar (the bar takes it); nullptr for a flexible space.
  QWidget* view = nullptr;
  // The item element it shows, read for the current visibility priority; none for a label
  // or a flexible space, which never leave the bar.
  QPointer<NativeTopbarItemView> item;
  // Adds the entry's form to the overflow menu; empty for an entry without one.
  std::function<void(QMenu* menu)> addMenuForm;
};

class TopbarBar final : public QWidget {
  Q_OBJECT

 public:
  explicit TopbarBar(QWidget* parent = nullptr);
  ~TopbarBar() override;

  // Replaces every entry. The old widgets go with deleteLater: a click handler of one of them
  // may still be running.
  void setItems(std::vector<TopbarBarItem> items);
  // Places the entries again for the current width and priorities.
  void relayout();

  QSize sizeHint() const override;

  // For tests and the window: what the bar shows now.
  int rebuildCount() const { return m_rebuildCount; }
  std::vector<QString> identifiers() const;
  std::vector<QString> visibleIdentifiers() const;
  const std::vector<TopbarBarItem>& items() const { return m_items; }
  QToolButton* overflowButton() const { return m_overflowButton; }
  QMenu* overflowMenu() const { return m_overflowMenu; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int priorityOf(const TopbarBarItem& item) const;

  std::vector<TopbarBarItem> m_items;
  std::vector<bool> m_hidden;
  QToolButton* m_overflowButton;
  QMenu* m_overflowMenu;
  int m_rebuildCount = 0;
};

}  // namespace shell
