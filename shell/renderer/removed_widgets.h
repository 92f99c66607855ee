// RemovedWidgets: the widgets that batches took out of the element tree and that are not
// deleted yet. A handle: it owns them until they are deleted.
//
// A removed widget is deleted with deleteLater, but never while an event loop nested in the
// application's loop runs. Such a loop was started by some handler (a drag from a text area
// runs one in QDrag::exec), and that handler may belong to the removed widget: Qt's
// deleteLater, called inside the nested loop, would delete the widget as soon as control is
// back in that loop, and the handler would wake up in a freed object when the loop ends. So a
// widget removed while a nested loop runs is held, and handed to deleteLater once control is
// back in the application's loop (the dispatcher's aboutToBlock at that level).
//
// Main thread only (checked in debug builds).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <cstddef>
#include <vector>

class QWidget;

namespace shell {

class RemovedWidgets final : public QObject {
 public:
  RemovedWidgets() = default;
  // Deletes the widgets that are still alive: without an event loop afterwards they would leak.
  ~RemovedWidgets() override;
  RemovedWidgets(const RemovedWidgets&) = delete;
  RemovedWidgets& operator=(const RemovedWidgets&) = delete;

  // Takes `widget`, which is hidden and has no parent, and deletes it later. Also hands on the
  // widgets held so far when no nested loop runs any more.
  void add(QWidget* widget);

  // Widgets not deleted yet, held or handed to deleteLater.
  std::size_t pendingCount() const;
  // Widgets that wait for the nested loops to end before deleteLater.
  std::size_t heldCount() const;

 private:
  void release();

  std::vector<QPointer<QWidget>> m_pending;  // every taken widget until it is deleted
  std::vector<QPointer<QWidget>> m_held;     // not yet handed to deleteLater
  QMetaObject::Connection m_releaseHook;     // aboutToBlock, while widgets are held
};

// True while an event loop runs inside the application's one: QCoreApplication::exec runs
// at loop level 1 (0 when no loop runs, as at start-up and in tests), every loop above it was
// started by a handler.
bool inNestedEventLoop();

}  // namespace shell
