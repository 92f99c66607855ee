#include "lib/async/runtime.h"

#include <pthread.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <system_error>
#include <thread>

#include "lib/async/ready_queue.h"

namespace async {

namespace detail {

namespace {
// Wakes the worker when a new earliest deadline is set, so it shortens its wait.
class WorkerInterrupt final : public Wakeable {
 public:
  explicit WorkerInterrupt(std::shared_ptr<ReadyQueue> queue) : queue_(std::move(queue)) {}
  void wake() override { queue_->interrupt(); }

 private:
  std::shared_ptr<ReadyQueue> queue_;
};

// Linux keeps 15 bytes of a thread's name.
constexpr std::size_t kThreadNameBytes = 15;
}  // namespace

class RuntimeCore {
 public:
  RuntimeCore(std::string name, Clock& clock)
      : name_(std::move(name)),
        queue_(std::make_shared<ReadyQueue>(nullptr, name_)),
        timers_(clock, make_waker<WorkerInterrupt>(queue_)) {
    queue_->set_timers(&timers_);
  }
  ~RuntimeCore() { shutdown(); }

  void start() { worker_ = std::thread([this] { worker_main(); }); }

  void shutdown() {
    if (!worker_.joinable()) {
      queue_->close_and_drop_all();
      return;
    }
    if (worker_.get_id() == std::this_thread::get_id()) {
      std::fputs("async: a runtime was shut down from its own worker\n", stderr);
      std::abort();
    }
    queue_->stop();
    worker_.join();
    queue_->close_and_drop_all();
  }

  const std::string name_;
  const std::shared_ptr<ReadyQueue> queue_;
  Timers timers_;

 private:
  void worker_main() {
    const std::string thread_name = name_.substr(0, kThreadNameBytes);
    pthread_setname_np(pthread_self(), thread_name.c_str());
    const bool manual = timers_.clock().is_manual();
    std::deque<TaskCell*> batch;
    while (true) {
      std::optional<Instant> next = timers_.fire_due();
      if (manual) next.reset();  // a manual clock fires its timers as it advances
      if (!queue_->wait_take_all(next, batch)) return;
      // One at a time, in the order they became ready; a stop request ends the batch early
      // (the cells left are dropped with the queue's reference, their futures by shutdown).
      while (!batch.empty()) {
        TaskCell* cell = batch.front();
        batch.pop_front();
        if (!queue_->stopped()) cell->run();
        cell->release();
      }
    }
  }

  std::thread worker_;
};

}  // namespace detail

result::Result<Runtime, RuntimeError> Runtime::create(std::string name, Clock& clock) {
  auto core = std::make_unique<detail::RuntimeCore>(std::move(name), clock);
  try {
    core->start();
  } catch (const std::system_error&) {
    return result::Err{RuntimeError::thread_start_failed};
  }
  return Runtime(std::move(core));
}

Runtime::Runtime(std::unique_ptr<detail::RuntimeCore> core) : core_(std::move(core)) {}
Runtime::Runtime(Runtime&&) noexcept = default;
Runtime& Runtime::operator=(Runtime&&) noexcept = default;
Runtime::~Runtime() = default;

Spawner Runtime::spawner() const { return Spawner(core_->queue_); }
const std::shared_ptr<detail::ReadyQueue>& Runtime::ready_queue() const { return core_->queue_; }
Timers& Runtime::timers() const { return core_->timers_; }
const std::string& Runtime::name() const { return core_->name_; }

void Runtime::shutdown() {
  if (core_) core_->shutdown();
}

}  // namespace async
