// CoreApp and Core: the application state and the core that starts it, runs its UI loop and
// takes the shell's events.
//
// CoreApp is the application state: the component tree, the renderer (with its id map, layout
// tree and window sizes) and the shell's render callback. It lives in its Core's slot from the
// end of start-up on; whoever touches it holds the application lock.
//
// Core holds the application lock around that slot, the debug-layout flag, the UI loop thread
// and the timer runtime its tree uses. The program has one (entry_points.h), never destroyed,
// whose root is the application's root component and whose timer runtime is the process-wide
// one; tests make their own with small root components, the fake shell and, when they need
// time, a TimerRuntime of their own on a manual clock. Destroying a Core (tests only) empties
// its slot, wakes its UI loop and joins it.
//
// Batches reach the render callback in the order the renderer produced them: the first one
// from start() before any other producer exists, every later one while its producer (the UI
// loop or send_event) still holds the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app_lock.h"
#include "core/boundary/callbacks.h"
#include "core/boundary/render_command.h"
#include "core/boundary/shell_event.h"
#include "core/capabilities/presentation.h"
#include "core/capabilities/timer_runtime.h"
#include "core/renderer/renderer.h"
#include "lib/async/parker.h"
#include "lib/async/waker.h"
#include "lib/reactive/node.h"
#include "lib/reactive/runtime.h"

namespace core {

struct CoreApp {
  // The component tree, with the root contexts provided.
  std::unique_ptr<reactive::Runtime> tree;
  Renderer renderer;
  std::shared_ptr<RenderCallback> render_callback;

  // Dispatches one shell event, then runs one render pass and takes the commands (laid out,
  // with debug records when `debug_layout` is on): the event's batch, possibly empty. Element
  // events go by name to the element's listener (and, when they propagate, its ancestors'); an
  // element id that names no live element is ignored. Called with the application lock held.
  std::vector<RenderCommand> handle_event(ShellEvent event, bool debug_layout);
};

class Core {
 public:
  // Makes the description of the root of the component tree; called once, by start().
  using RootFactory = std::function<reactive::Node()>;
  // Whether start() begins the UI loop thread. Without it nothing polls the component tasks:
  // tests of the event entry use that to decide themselves when tasks run (with_app).
  enum class Loop { thread, none };

  // `timer_runtime` is what the tree's components get as the timer runtime (a root context,
  // read through current_timer_runtime()); null: the process-wide one.
  explicit Core(RootFactory root, Loop loop = Loop::thread,
                std::shared_ptr<TimerRuntime> timer_runtime = nullptr);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // velmorant_start: takes over the callbacks, builds the component tree and its capability
  // contexts, hands the first batch to the render callback on the calling thread (without the
  // lock, even when empty), stores the state and starts the UI loop. Only the first call of a
  // Core does anything; a later one is logged and ignored. A null callback is refused (logged,
  // nothing starts).
  void start(ShellCallbacks callbacks, std::vector<std::string> args);

  // velmorant_send_event: logs the event, then under the lock dispatches it and hands its
  // batch, if not empty, to the render callback before releasing the lock. Dropped before
  // start() has stored the state. Returns when the event is handled.
  void send_event(ShellEvent event);

  // Runs `fn(app)` with the application lock held; `app` is null until start() has stored
  // the state. For inspection and for tests that act as a component task would.
  void with_app(const std::function<void(CoreApp* app)>& fn);

  bool lock_held_by_this_thread() const { return lock_.held_by_this_thread(); }
  TimerRuntime& timer_runtime() const { return *timer_runtime_; }
  bool debug_layout() const { return debug_layout_.load(); }
  // The dispatcher the tree's components use; null before start().
  std::shared_ptr<FfiPresentationDispatcher> presentation_dispatcher() const;

  // UI loop diagnostics: how often it has polled the component tree, and a wait until it has
  // gone to park `count` times (each time with its work up to then handed over).
  std::uint64_t loop_polls() const;
  void wait_for_parks(std::uint64_t count) const;

  // For tests: waits until the UI loop is parked with nothing left to do (no posted work, no
  // woken component task, no pending signal change, no dirty component), so everything the
  // tree had to show has been handed to the render callback. False when that has not happened
  // within `bound`, or without a UI loop thread. It does not wait for work on other runtimes:
  // wait for their outcome first (a channel, a manual clock's timers), then settle.
  [[nodiscard]] bool settle(std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

 private:
  void run_ui_loop(async::Parker& parker);
  void count_poll();
  void count_park();

  RootFactory root_;
  Loop loop_mode_;
  const std::shared_ptr<TimerRuntime> timer_runtime_;
  std::atomic<bool> started_{false};
  // Set by start() when asked for; never cleared. Sequentially consistent.
  std::atomic<bool> debug_layout_{false};

  // The application lock; guards app_.
  mutable AppLock lock_;
  std::unique_ptr<CoreApp> app_;

  // Guards dispatcher_ (written once by start(), read by any thread).
  mutable std::mutex dispatcher_mutex_;
  std::shared_ptr<FfiPresentationDispatcher> dispatcher_;

  // The UI loop thread, its parker and a waker for it (to stop it when the Core goes).
  std::unique_ptr<async::Parker> parker_;
  async::Waker loop_waker_;
  std::thread loop_;

  // Guards polls_, parks_ and parked_now_; parked_ signals each park. Taken after lock_ when
  // both are held.
  mutable std::mutex stats_mutex_;
  mutable std::condition_variable parked_;
  std::uint64_t polls_ = 0;
  std::uint64_t parks_ = 0;
  // Whether the loop is parked (or about to park) after a poll that found nothing to do.
  bool parked_now_ = false;
};

}  // namespace core
