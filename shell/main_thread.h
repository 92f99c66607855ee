// The main-thread helper: every piece of work that a core thread hands to the shell's user
// interface goes through here.
//
// The core's threads may hold the application lock while they call the shell, and the main
// thread may at the same moment wait for that lock inside an event sent to the core. So no
// core thread waits for the main thread without a bound: it either posts and returns, or uses
// the bounded call below.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QObject;

namespace shell {

// True on the thread that runs the application's event loop (the thread of the
// QCoreApplication object). False when no application object exists.
bool isMainThread();

// Queues `work` to run on the main thread and returns at once, also when called on the main
// thread (the work then runs after the current event has been handled). Work posted from one
// thread runs in the order it was posted. With a `context`, the work is dropped when the
// context object is destroyed first; the context must live on the main thread.
void postToMainThread(std::function<void()> work);
void postToMainThread(QObject* context, std::function<void()> work);

// Runs `work` on the main thread and waits at most `bound` for its result. On the main thread
// it runs inline. nullopt when the bound passed first; the work still runs later and its
// result is then dropped.
template <class T>
std::optional<T> callOnMainThread(std::function<T()> work, std::chrono::milliseconds bound) {
  if (isMainThread()) return work();
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> result;  // guarded by mutex
  };
  auto shared = std::make_shared<Shared>();
  postToMainThread([shared, work = std::move(work)]() mutable {
    T value = work();
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(value);
    shared->ready.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  shared->ready.wait_for(lock, bound, [&] { return shared->result.has_value(); });
  return std::move(shared->result);
}

}  // namespace shell
