#include "shell/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace shell {

namespace {

// Orders a hand-off to the main thread for ThreadSanitizer. Qt's event queue already orders the
// posting thread's writes before the main thread runs the work, but with futex-based locks
// inside Qt's uninstrumented libraries that ThreadSanitizer cannot see. So the posting thread
// holds this lock while Qt queues the work, and the main thread takes it before it touches
// anything that was queued: the order is then visible, and a report about the shell's
// cross-thread code is a real one. Recursive, because the moved-from hand-offs that Qt's
// queueing leaves behind are destroyed while the posting thread holds it.
std::recursive_mutex& handoffMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// The work as Qt queues it. Only its address travels through Qt; its one member is read and
// freed only under the hand-off lock, and the call itself reads nothing before taking it.
class Handoff {
 public:
  explicit Handoff(std::function<void()> work)
      : work_(new std::function<void()>(std::move(work))) {}
  Handoff(Handoff&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;
  Handoff& operator=(Handoff&&) = delete;
  // Work that never ran (its context object died first) is dropped here.
  ~Handoff() {
    std::lock_guard lock(handoffMutex());
    delete work_;
  }

  void operator()() {
    std::unique_ptr<std::function<void()>> work;
    {
      std::lock_guard lock(handoffMutex());
      work.reset(std::exchange(work_, nullptr));
    }
    if (work && *work) (*work)();
  }

 private:
  std::function<void()>* work_;  // owned; guarded by handoffMutex()
};

}  // namespace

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
  std::lock_guard lock(handoffMutex());
  QMetaObject::invokeMethod(context, Handoff(std::move(work)), Qt::QueuedConnection);
}

}  // namespace shell
