// The UI loop thread: runs whatever the component tree has pending (woken tasks, changed
// signals, dirty components) and hands the resulting changes to the shell.
#include <mutex>
#include <utility>

#include "core/app_failure.h"
#include "core/core_app.h"

namespace core {

void Core::run_ui_loop(async::Parker& parker) {
  const async::Waker waker = parker.waker();
  while (true) {
    bool ready = false;
    {
      std::lock_guard lock(lock_);
      if (!app_) return;
      // This poll serves every wake-up so far. Dropping the ones that came while the loop
      // waited for the lock keeps a burst of them from costing an extra turn; one that comes
      // after this line still makes the next park return at once.
      parker.park_until(async::Instant{});
      guard_app_state([&] { ready = app_->tree->poll_for_work(waker); });
      count_poll();
    }
    if (!ready) {
      count_park();
      parker.park();
      {
        std::lock_guard stats(stats_mutex_);
        parked_now_ = false;
      }
      continue;
    }

    // The lock was let go in between, so an event may have rendered the dirty components.
    std::lock_guard lock(lock_);
    if (!app_) continue;
    CoreApp& app = *app_;
    guard_app_state([&] {
      app.tree->render_immediate(app.renderer);
      // Nothing changed: no layout pass, no batch.
      if (!app.renderer.has_pending_commands()) return;
      std::vector<RenderCommand> batch = app.renderer.take_commands(debug_layout());
      if (batch.empty()) return;
      // Handed over under the lock, so no event's batch can overtake it.
      app.render_callback->process_batch(std::move(batch), true);
    });
  }
}

void Core::count_poll() {
  std::lock_guard lock(stats_mutex_);
  ++polls_;
}

void Core::count_park() {
  {
    std::lock_guard lock(stats_mutex_);
    ++parks_;
    parked_now_ = true;
  }
  parked_.notify_all();
}

std::uint64_t Core::loop_polls() const {
  std::lock_guard lock(stats_mutex_);
  return polls_;
}

void Core::wait_for_parks(std::uint64_t count) const {
  std::unique_lock lock(stats_mutex_);
  parked_.wait(lock, [&] { return parks_ >= count; });
}

bool Core::settle(std::chrono::milliseconds bound) const {
  if (loop_mode_ != Loop::thread) return false;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    std::uint64_t parks;
    {
      std::unique_lock stats(stats_mutex_);
      if (!parked_.wait_until(stats, deadline, [&] { return parked_now_; })) return false;
      parks = parks_;
    }
    {
      // The loop parks only after a poll that found the tree without work; under the lock,
      // the tree still has none and the loop has not come round since: settled.
      std::lock_guard lock(lock_);
      if (!app_) return false;
      if (app_->tree->idle()) {
        std::lock_guard stats(stats_mutex_);
        if (parked_now_ && parks_ == parks) return true;
      }
    }
    // Work arrived: the loop is woken and comes round; wait for its next park.
    std::unique_lock stats(stats_mutex_);
    if (!parked_.wait_until(stats, deadline, [&] { return parks_ != parks; })) return false;
  }
}

}  // namespace core
