// AppLock: the application lock. It serialises the UI loop thread, event handling on the
// shell's main thread and the component tasks; the component tree, the renderer and every
// signal are touched only by whoever holds it.
//
// A std::mutex that also records which thread holds it, so that code running under it (and
// tests) can check that it is held. It is the lock that confines the component runtime and its
// signals (lib/reactive/confinement.h): a process that makes one enforces that rule, and each
// hold marks its thread as allowed to touch the signals that belong to this lock: those its
// core's tree makes and uses, and the process-wide ones while no other live core has them.
// Meets BasicLockable: use std::lock_guard/std::unique_lock.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "lib/reactive/confinement.h"

namespace core {

class AppLock {
 public:
  AppLock() : id_(reactive::confinement::register_lock()) {}
  ~AppLock() { reactive::confinement::unregister_lock(id_); }
  AppLock(const AppLock&) = delete;
  AppLock& operator=(const AppLock&) = delete;

  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    reactive::confinement::enter(id_);
  }
  void unlock() {
    reactive::confinement::leave(id_);
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

  // Whether the calling thread holds the lock. Only a thread's own store can make this true
  // for it, so relaxed order suffices.
  bool held_by_this_thread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  const reactive::confinement::LockId id_;
  std::mutex mutex_;
  // The holder's id while held; the default id otherwise. Written only by the holder.
  std::atomic<std::thread::id> owner_{};
};

}  // namespace core
