// Hooks: what a component calls during its render, in the same order on every render.
//
// The order is checked: a slot whose type differs from the one the same call made before, or a
// render that calls more hooks than a completed one did, stops the process (a render that ends
// suspended may stop early; the hooks after that point are added when it first completes).
//
// - use_hook(init): state kept for the life of the instance, made by `init` at the first call.
// - use_signal(init): a Signal owned by the instance.
// - provide_context(value) / consume_context<T>(): values looked up by type, searching the
//   instance, its ancestors and then the root contexts in the order the core provided them.
//   consume_context also works in listeners and component tasks.
// - spawn(task): a component task of the current instance (also from a listener or another
//   task). First polled by the runtime's poll_for_work, never inside a render; destroyed when
//   its instance unmounts. Component tasks have no timers (see spawn below).
// - current_poster(): the Poster of this runtime, for work handed to another thread.
// - use_memo(compute): a derived value, recomputed when a source it read changes; its readers
//   are notified only when the value changed (==). The first `compute` is kept.
// - use_resource(factory): an asynchronous computation: `factory` returns an async::Task<T>.
//   What its runs read while they are polled subscribes the resource; a change drops the run
//   under way and starts a new one. It keeps its last value; reading it subscribes the reader
//   even while it has none. Its first run is polled by the next poll_for_work.
// - use_on_unmount(fn): `fn` (the one given at the latest render) runs when the instance
//   unmounts.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "lib/async/task.h"
#include "lib/reactive/poster.h"
#include "lib/reactive/runtime.h"
#include "lib/reactive/scope.h"
#include "lib/reactive/signal.h"
#include "lib/reactive/tracking.h"

namespace reactive {

namespace detail {

[[noreturn]] inline void hook_fault(const char* what) {
  std::fprintf(stderr, "reactive: %s\n", what);
  std::abort();
}

// The instance whose render is in progress.
inline Scope& rendering_scope() {
  const Current& c = current();
  if (c.scope == nullptr || c.observer == 0 || c.observer != c.scope->observer) {
    hook_fault("a hook was called outside a component's render");
  }
  return *c.scope;
}

}  // namespace detail

template <class Init>
std::invoke_result_t<Init&>& use_hook(Init&& init) {
  using T = std::invoke_result_t<Init&>;
  Scope& s = detail::rendering_scope();
  if (s.hook_cursor < s.hooks.size()) {
    detail::HookBase& h = *s.hooks[s.hook_cursor++];
    if (h.type() != typeid(T)) detail::hook_fault("hooks were called in another order than before");
    return static_cast<detail::Hook<T>&>(h).value;
  }
  if (s.hooks_complete) detail::hook_fault("a render called more hooks than the one before");
  auto hook = std::make_unique<detail::Hook<T>>(init());
  T& value = hook->value;
  s.hooks.push_back(std::move(hook));
  ++s.hook_cursor;
  return value;
}

template <class Init>
Signal<std::invoke_result_t<Init&>> use_signal(Init&& init) {
  using T = std::invoke_result_t<Init&>;
  return use_hook([&] { return Signal<T>(init()); });
}

template <class T>
void provide_context(T value) {
  Scope& s = detail::rendering_scope();
  auto stored = std::make_shared<T>(std::move(value));
  for (auto& entry : s.contexts) {
    if (*entry.type == typeid(T)) {
      entry.value = std::move(stored);
      return;
    }
  }
  s.contexts.push_back({&typeid(T), std::move(stored)});
}

template <class T>
std::optional<T> try_consume_context() {
  const detail::Current& c = detail::current();
  if (c.runtime == nullptr) return std::nullopt;
  const std::shared_ptr<void>* found = c.runtime->find_context(c.scope, typeid(T));
  if (found == nullptr) return std::nullopt;
  return *static_cast<const T*>(found->get());
}

// The context of type T; a missing one is a wiring fault and stops the process.
template <class T>
T consume_context() {
  std::optional<T> value = try_consume_context<T>();
  if (!value) detail::hook_fault("no context of the requested type");
  return std::move(*value);
}

// Component tasks run under the application lock and have no timers: a task that sleeps (or
// awaits a timeout) stops the process with "sleep polled by an executor without timers". Put
// every time limit on the timer runtime (core's current_timer_runtime(), or a runtime of one's
// own such as the notes engine's), which writes its outcome back through a Poster or a
// channel; the component task waits on that channel.
inline void spawn(async::Task<void> task) {
  const detail::Current& c = detail::current();
  if (c.runtime == nullptr || c.scope == nullptr) {
    detail::hook_fault("spawn outside a component's render, listener or task");
  }
  c.runtime->spawn_task(c.scope, std::move(task), 0);
}

// The Poster of the runtime this render, listener or task runs in: capture it in work spawned
// on another thread, which then writes signals through it.
inline Poster current_poster() {
  const detail::Current& c = detail::current();
  if (c.runtime == nullptr) detail::hook_fault("current_poster outside a component tree");
  return c.runtime->poster();
}

// ---- Unmount hook ----

namespace detail {
struct UnmountHook {
  std::function<void()> fn;
  void dispose(Runtime&) {
    if (fn) std::exchange(fn, nullptr)();
  }
};
}  // namespace detail

inline void use_on_unmount(std::function<void()> fn) {
  use_hook([] { return detail::UnmountHook{}; }).fn = std::move(fn);
}

// ---- Memos ----

namespace detail {
template <class T>
class MemoState final : public Source, public Reactor {
 public:
  void on_source_changed() override {
    runtime->clear_sources(observer);
    T next = compute_now();
    if (!(next == *value)) {
      value = std::move(next);
      notify();
    }
  }
  T compute_now() {
    CurrentGuard guard({runtime, scope, observer});
    return compute();
  }

  std::optional<T> value;
  std::function<T()> compute;
  Runtime* runtime = nullptr;
  Scope* scope = nullptr;
  std::uint32_t observer = 0;
};
}  // namespace detail

// A handle on a memo's value (copyable; read() subscribes like a signal's).
template <class T>
class Memo {
 public:
  explicit Memo(std::shared_ptr<detail::MemoState<T>> state) : state_(std::move(state)) {}
  const T& read() const {
    detail::track(state_);
    return *state_->value;
  }
  const T& peek() const { return *state_->value; }
  std::size_t subscriber_count() const { return state_->subscriber_count(); }

 private:
  std::shared_ptr<detail::MemoState<T>> state_;
  template <class>
  friend struct MemoHook;
};

template <class T>
struct MemoHook {
  std::shared_ptr<detail::MemoState<T>> state;
  void dispose(Runtime& rt) {
    rt.free_observer(state->observer);
    state->observer = 0;
    state->compute = nullptr;
  }
};

template <class Compute>
Memo<std::invoke_result_t<Compute&>> use_memo(Compute compute) {
  using T = std::invoke_result_t<Compute&>;
  Scope& scope = detail::rendering_scope();
  Runtime& rt = *detail::current().runtime;
  MemoHook<T>& hook = use_hook([&] {
    auto state = std::make_shared<detail::MemoState<T>>();
    state->runtime = &rt;
    state->scope = &scope;
    state->compute = std::move(compute);
    state->observer = rt.alloc_observer(&scope, state.get());
    state->value.emplace(state->compute_now());
    return MemoHook<T>{std::move(state)};
  });
  return Memo<T>(hook.state);
}

// ---- Resources ----

namespace detail {
template <class T>
class ResourceState final : public Source, public Reactor {
 public:
  void start() {
    async::Task<T> inner = [&] {
      CurrentGuard guard({runtime, scope, observer});
      return async::make_task(factory);
    }();
    run = runtime->spawn_task(scope, drive(self.lock(), std::move(inner)), observer);
  }
  void on_source_changed() override {
    runtime->cancel_task(run);
    runtime->clear_sources(observer);
    start();
  }
  static async::Task<void> drive(std::shared_ptr<ResourceState> state, async::Task<T> inner) {
    T value = co_await std::move(inner);
    state->value = std::move(value);
    state->notify();
  }

  std::optional<T> value;
  std::function<async::Task<T>()> factory;
  Runtime* runtime = nullptr;
  Scope* scope = nullptr;
  std::uint32_t observer = 0;
  TaskRef run;
  std::weak_ptr<ResourceState> self;
};
}  // namespace detail

// A handle on a resource's value (copyable; read() subscribes like a signal's).
template <class T>
class Resource {
 public:
  explicit Resource(std::shared_ptr<detail::ResourceState<T>> state) : state_(std::move(state)) {}
  // The last value a run yielded; empty before the first run completes.
  const std::optional<T>& read() const {
    detail::track(state_);
    return state_->value;
  }
  const std::optional<T>& peek() const { return state_->value; }

 private:
  std::shared_ptr<detail::ResourceState<T>> state_;
};

template <class T>
struct ResourceHook {
  std::shared_ptr<detail::ResourceState<T>> state;
  void dispose(Runtime& rt) {
    rt.cancel_task(state->run);
    rt.free_observer(state->observer);
    state->observer = 0;
    state->factory = nullptr;
  }
};

template <class Factory>
auto use_resource(Factory factory) -> Resource<async::OutputOf<std::invoke_result_t<Factory&>>> {
  using T = async::OutputOf<std::invoke_result_t<Factory&>>;
  Scope& scope = detail::rendering_scope();
  Runtime& rt = *detail::current().runtime;
  ResourceHook<T>& hook = use_hook([&] {
    auto state = std::make_shared<detail::ResourceState<T>>();
    state->self = state;
    state->runtime = &rt;
    state->scope = &scope;
    state->factory = std::move(factory);
    state->observer = rt.alloc_observer(&scope, state.get());
    state->start();
    return ResourceHook<T>{std::move(state)};
  });
  return Resource<T>(hook.state);
}

}  // namespace reactive
