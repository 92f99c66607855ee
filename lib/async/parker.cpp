/*
 * Parker is built from a mutex, a condition variable and a notified_ flag inside a Wakeable Inner:
 * wake() sets the flag and signals, and each park waits for the flag and then clears it, so a wake
 * that comes before a park is kept and several wakes merge into one.
 */
#include "lib/async/parker.h"

#include <condition_variable>
#include <mutex>

namespace async {

class Parker::Inner final : public Wakeable {
 public:
  void wake() override {
    {
      std::lock_guard lock(mutex_);
      notified_ = true;
    }
    cv_.notify_one();
  }

  void park() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return notified_; });
    notified_ = false;
  }

  bool park_until(Instant deadline) {
    std::unique_lock lock(mutex_);
    const bool woken = cv_.wait_until(lock, deadline, [&] { return notified_; });
    // wait_until with a predicate returns the predicate's last value, so a wake that lands right
    // at the deadline still yields true.
    notified_ = false;
    return woken;
  }

 private:
  // Guards notified_: set by wake(), consumed by a park.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool notified_ = false;
};

Parker::Parker() : inner_(new Inner()) {}
Parker::~Parker() { inner_->release(); }

void Parker::park() { inner_->park(); }
bool Parker::park_until(Instant deadline) { return inner_->park_until(deadline); }
void Parker::unpark() const { inner_->wake(); }
Waker Parker::waker() const { return Waker::share(inner_); }

}  // namespace async
