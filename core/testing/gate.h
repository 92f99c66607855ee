// Gate: a latch that fake shell calls can be made to wait on, so a test can hold a call in
// progress (a permission prompt the user has not answered, a slow download) and release it
// when it chooses. A handle shared between the test and the fakes; thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

namespace core {

class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Releases every waiter, now and later: once open, the gate stays open.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

  // Blocks until the gate is open.
  void wait() const {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

  bool is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  mutable std::mutex mutex_;  // guards open_
  mutable std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace core
