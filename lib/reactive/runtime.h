// Runtime: the component runtime. It mounts a tree of components, keeps the runtime nodes it
// reported to a MutationWriter, re-renders components whose signals changed, diffs each new
// render against the last one, runs component tasks and resources, and dispatches element
// events to listeners by name.
//
// Entry points for the core (each called under the application lock; the runtime is confined
// to whichever thread holds it, and only the wake inbox of the component tasks is thread-safe):
// - build(): mounts the whole tree into a writer: the root's nodes, then append_stacked(0, k).
// - render_immediate(): one render pass: every dirty component renders once, parents before
//   children, skipping those an ancestor's render removed; the changes go to the writer.
// - poll_for_work(): runs the work posted from other threads (poster.h), the tasks that were
//   woken and the pending signal changes once, with an outer waker that is woken whenever more
//   work arrives; answers whether any component is dirty.
// - dispatch_event(): the target's listener for the event name, then, for a propagating event
//   not stopped, the listeners of that name on its element ancestors, across component
//   boundaries. Unknown targets are ignored. Listeners run in their component's scope.
//
// Emission rules (what the writer may rely on): each element is one template root; creating it
// is instantiate_root, then its dynamic attributes and listeners, then its children followed
// by append_stacked. Every description yields at least one node (a placeholder when empty).
// An update sends only the attribute values that changed (compared with ==), adds or drops a
// listener only when its presence changes, sends change_text for a changed text and replaces
// anything else: new nodes, replace_with_stacked on the old first root, discard_node on the
// other old roots. Removed output gets discard_node on its roots; all runtime state below it
// (instances, hooks, tasks, listeners, subscriptions) is dropped.
//
// Writes made while the runtime renders, diffs or unmounts (a task's cleanup clearing a flag)
// are queued and take effect after that work, never inside it.
//
// Suspension: a render that returns suspended() shows a placeholder when the instance has
// shown nothing yet, and otherwise keeps its previous output; what the render read before it
// suspended (typically a resource with no value yet) makes it render again when it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "lib/async/task.h"
#include "lib/async/waker.h"
#include "lib/reactive/mutation_writer.h"
#include "lib/reactive/node.h"
#include "lib/reactive/poster.h"
#include "lib/reactive/scope.h"
#include "lib/reactive/slot_table.h"
#include "lib/reactive/template_cache.h"
#include "lib/reactive/tracking.h"

namespace async {
class Timers;
}

namespace reactive {

namespace detail {
struct Inbox;
struct TaskSlot;

// What a memo or a resource does when a source it read changed.
class Reactor {
 public:
  virtual void on_source_changed() = 0;

 protected:
  ~Reactor() = default;
};
}  // namespace detail

class Runtime {
 public:
  // `root` is the description of the whole tree, usually component(&App). `timers`, when
  // given, is offered to the component tasks for sleeping; it must outlive the runtime.
  explicit Runtime(Node root, async::Timers* timers = nullptr);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A context every component can consume; searched after the components' own, in the order
  // provided. Provide them before build().
  template <class T>
  void provide_root_context(T value) {
    root_contexts_.push_back({&typeid(T), std::make_shared<T>(std::move(value))});
  }

  void build(MutationWriter& writer);
  void render_immediate(MutationWriter& writer);
  bool poll_for_work(const async::Waker& outer);
  void dispatch_event(std::string_view name, NodeId target, std::optional<std::string> text,
                      bool propagates);

  // Whether a component waits for the next render pass (pending changes not yet processed
  // do not count: poll_for_work processes them).
  bool has_dirty() const;
  // Whether nothing waits at all: no posted work, no woken task, no pending change, no dirty
  // component. What "settled" means for a test.
  bool idle() const;

  // The handle through which other threads hand work to this runtime's lock holder.
  Poster poster() const;

  // Live counts, for tests and diagnostics.
  std::size_t scope_count() const { return live_scopes_; }
  std::size_t task_count() const { return live_tasks_; }
  std::size_t node_count() const { return live_nodes_; }

  // ---- Used by the hooks (hooks.h); not for application code. ----
  std::uint32_t alloc_observer(Scope* scope, detail::Reactor* reactor);
  void free_observer(std::uint32_t observer);
  // Drops every subscription of `observer`.
  void clear_sources(std::uint32_t observer);
  void subscribe(std::uint32_t observer, std::shared_ptr<detail::Source> source);
  void queue_notification(const detail::ObserverRef& ref);
  // Starts `task` as a task of `scope`, polled with `observer` current (0: none). It is first
  // polled by the next poll_for_work.
  detail::TaskRef spawn_task(Scope* scope, async::Task<void> task, std::uint32_t observer);
  // Destroys a task of this runtime; does nothing when it already ended.
  void cancel_task(detail::TaskRef task);
  // The nearest context of `type` from `scope` upwards, then the root contexts; null if none.
  const std::shared_ptr<void>* find_context(const Scope* scope, const std::type_info& type) const;

 private:
  // Marks an entry point in progress for its lifetime.
  class EntryGuard {
   public:
    explicit EntryGuard(int& depth) : depth_(depth) { ++depth_; }
    ~EntryGuard() { --depth_; }
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

   private:
    int& depth_;
  };

  struct NodeSlot {
    const Node* desc = nullptr;
    Scope* owner = nullptr;
    // The nearest element ancestor (0: the root container).
    std::uint32_t parent = 0;
    bool live = false;
  };
  struct ObserverSlot {
    std::uint32_t generation = 0;
    bool live = false;
    Scope* scope = nullptr;
    detail::Reactor* reactor = nullptr;
    std::vector<std::shared_ptr<detail::Source>> sources;
  };

  // Mounting and diffing (mount.cpp). `owner` is the instance whose output holds the node.
  std::size_t create(Node& node, NodeId parent, Scope* owner);
  std::size_t create_element(Node& node, NodeId parent, Scope* owner);
  std::size_t create_component(Node& node, NodeId parent, Scope* owner);
  void diff(Node& old_node, Node& new_node, NodeId parent, Scope* owner);
  void diff_attributes(const Node& old_node, const Node& new_node, NodeId id);
  void diff_children(Node& old_node, Node& new_node, NodeId parent, Scope* owner);
  void diff_fragment(Node& old_node, Node& new_node, NodeId parent, Scope* owner);
  void replace(Node& old_node, Node& new_node, NodeId parent, Scope* owner);
  void remove(Node& node);
  void unmount(Node& node);
  void roots_of(const Node& node, std::vector<NodeId>& out) const;
  // Empties a description no longer in use into the recycler.
  void recycle(Node& node);
  NodeId last_root(const Node& node) const;
  bool same_shape(const Node& a, const Node& b) const;

  // Component instances (runtime.cpp).
  Scope* new_scope(Scope* parent, NodeId parent_element, std::unique_ptr<ComponentDesc> desc);
  void destroy_scope(Scope* scope);
  Node render_scope(Scope& scope);
  void rerender(Scope& scope);
  void mark_dirty(Scope& scope);

  NodeId alloc_node(NodeId parent, Scope* owner, const Node* desc);
  void free_node(NodeId id);

  // Processes queued notifications until none is left: marks components dirty, recomputes
  // memos, restarts resources.
  void flush();
  // Runs the work posted so far, in the order of the posts.
  void run_posted();
  // Polls a woken task once, after the work posted before its wake.
  void poll_task(detail::TaskRef ref);
  void destroy_task(std::uint32_t index);

  Node root_desc_;
  std::unique_ptr<Node> root_;
  async::Timers* timers_;
  MutationWriter* writer_ = nullptr;
  TemplateCache templates_;

  SlotTable<NodeSlot> nodes_;
  std::vector<std::uint32_t> free_nodes_;
  std::size_t live_nodes_ = 0;

  std::vector<std::unique_ptr<Scope>> scopes_;
  std::vector<std::uint32_t> free_scopes_;
  std::size_t live_scopes_ = 0;
  std::vector<Scope*> dirty_;

  std::vector<ObserverSlot> observers_;
  std::vector<std::uint32_t> free_observers_;
  std::vector<detail::ObserverRef> pending_;
  bool flushing_ = false;
  // Nonzero while an entry point runs; a notification outside one wakes the outer waker.
  int entered_ = 0;

  std::vector<std::unique_ptr<detail::TaskSlot>> tasks_;
  std::vector<std::uint32_t> free_tasks_;
  std::size_t live_tasks_ = 0;
  std::shared_ptr<detail::Inbox> inbox_;

  std::vector<detail::ContextEntry> root_contexts_;
  detail::Recycler recycler_;
};

}  // namespace reactive
