// Helpers for the tests and benchmarks of the core: starting a Core on the fake shell, and
// finding elements in a batch.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "core/boundary/render_command.h"
#include "core/core_app.h"
#include "core/testing/fake_shell.h"
#include "lib/reactive/node.h"

namespace core::testing {

// A root of one window holding an empty view.
inline reactive::Node WindowRoot() {
  return reactive::el("desktopnativewindow", {}, {reactive::el("nativeview")});
}

// Starts `core` with the fake shell's callbacks; `render`, when given, takes the place of the
// fake render callback.
inline void start_on(Core& core, const FakeShell& shell, std::vector<std::string> args = {},
                     std::shared_ptr<RenderCallback> render = nullptr) {
  ShellCallbacks callbacks = shell.callbacks();
  if (render) callbacks.render = std::move(render);
  core.start(std::move(callbacks), std::move(args));
}

// The id of the first command of type C in `batch`; 0 when there is none.
template <class C>
ElementId first_id(const std::vector<RenderCommand>& batch) {
  for (const RenderCommand& command : batch) {
    if (const C* c = command.get_if<C>()) return c->id;
  }
  return 0;
}

// A render callback that records, with each batch, the thread that handed it over and whether
// that thread held the core's application lock.
class CheckingRender final : public RenderCallback {
 public:
  struct Call {
    std::vector<RenderCommand> commands;
    bool settled = false;
    bool lock_held = false;
    std::thread::id thread;
  };

  explicit CheckingRender(const Core& core) : core_(core) {}

  void process_batch(std::vector<RenderCommand> commands, bool settled) override {
    const bool held = core_.lock_held_by_this_thread();
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(Call{std::move(commands), settled, held, std::this_thread::get_id()});
    }
    changed_.notify_all();
  }

  // Blocks until `done(calls)` holds.
  void wait_until(const std::function<bool(const std::vector<Call>&)>& done) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done(calls_); });
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  const Core& core_;
  mutable std::mutex mutex_;  // guards calls_
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
};

// Every batch handed to the fake render callback, flattened.
inline std::vector<RenderCommand> all_commands(const FakeRender& render) {
  std::vector<RenderCommand> out;
  for (auto& batch : render.batches()) out.insert(out.end(), batch.begin(), batch.end());
  return out;
}

}  // namespace core::testing
