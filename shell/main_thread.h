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
#include <type_traits>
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

// What a bounded call answers: the work's result, or nullopt when the bound passed first; for
// work without a result, whether it ran.
template <class T>
struct MainThreadCall {
  using Answer = std::optional<T>;
};
template <>
struct MainThreadCall<void> {
  using Answer = bool;
};

// Runs `work` on the main thread and waits at most `bound` for the main thread to take it up.
// On the main thread it runs inline. When the bound passes before the work has begun, the
// call is cancelled: the work never runs and the answer is nullopt (false for void), so a
// caller that reports a failure never sees the work happen afterwards. Work that has begun is
// waited for to its end; it runs on the main thread and must be short.
template <class T>
typename MainThreadCall<T>::Answer callOnMainThread(std::function<T()> work,
                                                    std::chrono::milliseconds bound) {
  constexpr bool kVoid = std::is_void_v<T>;
  if (isMainThread()) {
    if constexpr (kVoid) {
      work();
      return true;
    } else {
      return work();
    }
  }
  enum class Stage { kWaiting, kRunning, kDone, kCancelled };
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::kWaiting;  // guarded by mutex
    std::conditional_t<kVoid, bool, std::optional<T>> result{};  // guarded by mutex
  };
  auto shared = std::make_shared<Shared>();
  postToMainThread([shared, work = std::move(work)]() mutable {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stage == Stage::kCancelled) return;
      shared->stage = Stage::kRunning;
      shared->changed.notify_all();
    }
    // Marks the call done however the work ends, so that the caller never waits on work that
    // threw.
    struct Finish {
      Shared& shared;
      ~Finish() {
        std::lock_guard lock(shared.mutex);
        shared.stage = Stage::kDone;
        shared.changed.notify_all();
      }
    } finish{*shared};
    if constexpr (kVoid) {
      work();
      std::lock_guard lock(shared->mutex);
      shared->result = true;
    } else {
      T value = work();
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(value);
    }
  });
  std::unique_lock lock(shared->mutex);
  if (!shared->changed.wait_for(lock, bound, [&] { return shared->stage != Stage::kWaiting; })) {
    shared->stage = Stage::kCancelled;
    return {};
  }
  shared->changed.wait(lock, [&] { return shared->stage == Stage::kDone; });
  return std::move(shared->result);
}

}  // namespace shell
