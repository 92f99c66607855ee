// Scope: the runtime state of one mounted component instance.
//
// A handle owned by the Runtime (one per instance, destroyed when the instance unmounts). It
// keeps the instance's description (render function and props), its hook slots in call order,
// the contexts it provides, the output it rendered last (with the runtime nodes mounted from
// it), its component tasks and the observer through which its render subscribes.
//
// Confined to the thread that holds the application lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "lib/reactive/mutation_writer.h"
#include "lib/reactive/node.h"

namespace reactive {

class Runtime;

namespace detail {

// One hook slot. `dispose` runs when the instance unmounts, before the slots are destroyed
// (in reverse order of creation): memos and resources drop their observers and runs there,
// unmount hooks run their callback.
struct HookBase {
  virtual ~HookBase() = default;
  virtual const std::type_info& type() const = 0;
  virtual void dispose(Runtime&) {}
};

template <class T>
struct Hook final : HookBase {
  explicit Hook(T v) : value(std::move(v)) {}
  const std::type_info& type() const override { return typeid(T); }
  void dispose(Runtime& rt) override {
    if constexpr (requires(T& t, Runtime& r) { t.dispose(r); }) value.dispose(rt);
  }
  T value;
};

struct ContextEntry {
  const std::type_info* type;
  std::shared_ptr<void> value;
};

// Identifies a task of a runtime: its slot and the slot's generation.
struct TaskRef {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  bool operator==(const TaskRef&) const = default;
};

}  // namespace detail

struct Scope {
  Scope* parent = nullptr;
  std::uint32_t depth = 0;
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  std::uint32_t observer = 0;
  // The element the instance's output roots are children of (0: the root container).
  NodeId parent_element = 0;

  std::unique_ptr<ComponentDesc> desc;
  // The output last rendered and mounted; null before the first mount.
  std::unique_ptr<Node> output;

  std::vector<std::unique_ptr<detail::HookBase>> hooks;
  std::size_t hook_cursor = 0;
  // Set after a render that ran to its end: the hook list is complete and must not change.
  bool hooks_complete = false;

  std::vector<detail::ContextEntry> contexts;
  std::vector<detail::TaskRef> tasks;

  bool dirty = false;
  bool live = false;
};

}  // namespace reactive
