#include "shell/renderer/removed_widgets.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QWidget>
#include <algorithm>

#include "shell/main_thread.h"

namespace shell {
namespace {

constexpr int kApplicationLoopLevel = 1;

void dropDeleted(std::vector<QPointer<QWidget>>& widgets) {
  std::erase_if(widgets, [](const QPointer<QWidget>& widget) { return widget.isNull(); });
}

}  // namespace

bool inNestedEventLoop() { return QThread::currentThread()->loopLevel() > kApplicationLoopLevel; }

RemovedWidgets::~RemovedWidgets() {
  Q_ASSERT(isMainThread());
  QObject::disconnect(m_releaseHook);
  // Deleting one may delete another (a window stand-in takes its window along): re-check each.
  const std::vector<QPointer<QWidget>> pending = std::move(m_pending);
  for (const QPointer<QWidget>& widget : pending) delete widget.data();
}

void RemovedWidgets::add(QWidget* widget) {
  Q_ASSERT(isMainThread());
  dropDeleted(m_pending);
  m_pending.emplace_back(widget);
  m_held.emplace_back(widget);
  if (!inNestedEventLoop()) {
    release();
    return;
  }
  if (!m_releaseHook) {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
      m_releaseHook = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                              [this] { release(); });
    }
  }
}

void RemovedWidgets::release() {
  if (inNestedEventLoop()) return;
  // deleteLater rather than delete: a handler in the application's loop may still be on the
  // stack (it may run processEvents), and Qt waits for it.
  const std::vector<QPointer<QWidget>> held = std::move(m_held);
  m_held.clear();
  for (const QPointer<QWidget>& widget : held) {
    if (widget) widget->deleteLater();
  }
  QObject::disconnect(m_releaseHook);
  m_releaseHook = {};
}

std::size_t RemovedWidgets::pendingCount() const {
  return static_cast<std::size_t>(std::count_if(
      m_pending.begin(), m_pending.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); }));
}

std::size_t RemovedWidgets::heldCount() const {
  return static_cast<std::size_t>(std::count_if(
      m_held.begin(), m_held.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); }));
}

}  // namespace shell
