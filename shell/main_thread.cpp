#include "shell/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace shell {

bool isMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void postToMainThread(std::function<void()> work) {
  postToMainThread(QCoreApplication::instance(), std::move(work));
}

void postToMainThread(QObject* context, std::function<void()> work) {
  Q_ASSERT(context != nullptr);
  if (context == nullptr) return;
  QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

}  // namespace shell
