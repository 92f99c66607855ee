/*
 * Mounts, re-renders and tears down component instances and keeps the tables behind them. Every
 * entry point (build, render_immediate, dispatch_event) holds an EntryGuard and ends with flush().
 * flush() turns queued signal notifications into dirty marks on scopes or into reactor callbacks.
 * render_immediate then re-renders the dirty scopes, shallowest first, and diffs each new output
 * into the writer. Scopes, nodes and observers sit in index tables with free lists, and scopes and
 * observers carry generations, so a reference taken before a slot was reused is ignored. Node 0
 * and observer 0 are reserved and never handed out.
 */
#include "lib/reactive/runtime.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "lib/reactive/tasks.h"

namespace reactive {

namespace {

// Offers a recycler to the renders on this thread for its lifetime.
class RecyclerScope {
 public:
  // std::exchange installs `r` and keeps the previous recycler, which the destructor puts back, so
  // scopes nest.
  explicit RecyclerScope(detail::Recycler* r) : saved_(std::exchange(detail::current_recycler(), r)) {}
  ~RecyclerScope() { detail::current_recycler() = saved_; }
  RecyclerScope(const RecyclerScope&) = delete;
  RecyclerScope& operator=(const RecyclerScope&) = delete;

 private:
  detail::Recycler* saved_;
};

}  // namespace

Runtime::Runtime(Node root, async::Timers* timers)
    : root_desc_(std::move(root)), timers_(timers), inbox_(std::make_shared<detail::Inbox>()) {
  // Node 0 is the root container: it has no description or owner, never enters free_nodes_, and
  // ends the parent walk in dispatch_event.
  nodes_[nodes_.grow()] = NodeSlot{nullptr, nullptr, 0, true};  // the root container
  // Slot 0 is never live: free_observer(0) returns at once, and Scope::observer 0 means none.
  observers_.emplace_back();                              // 0 stands for "no observer"
}

Runtime::~Runtime() {
  // Counting as an entry point keeps notifications made by cleanups from waking the outer waker;
  // they only queue in pending_, which is cleared below unprocessed.
  EntryGuard entered(entered_);
  detail::CurrentGuard guard({this, nullptr, 0});
  // Work posted from now on is dropped by its poster; what is queued is dropped unrun.
  inbox_->close();
  if (root_) unmount(*root_);
  // Every task belongs to an instance, so none should be left; stay safe if one is.
  for (std::uint32_t i = 0; i < tasks_.size(); ++i) {
    if (tasks_[i]->live) destroy_task(i);
  }
  // Nothing may keep a subscription to this runtime: global signals outlive it.
  for (std::uint32_t i = 1; i < observers_.size(); ++i) {
    if (observers_[i].live) free_observer(i);
  }
  pending_.clear();
}

// ---- Entry points ----

void Runtime::build(MutationWriter& writer) {
  EntryGuard entered(entered_);
  assert(!root_ && "build() runs once");
  writer_ = &writer;
  // The description moves to the heap, so its address stays fixed while runtime nodes refer into
  // it.
  root_ = std::make_unique<Node>(std::move(root_desc_));
  {
    // A top-level context with no scope and no observer; each component render installs its own
    // through render_scope.
    detail::CurrentGuard guard({this, nullptr, 0});
    RecyclerScope recycling(&recycler_);
    // `count` is the number of root nodes created under the root container, which are then
    // appended to it in one append_stacked(0, count).
    const std::size_t count = create(*root_, 0, nullptr);
    writer.append_stacked(0, count);
  }
  writer_ = nullptr;
  // Runs after writer_ is cleared: writes queued during the mount only mark scopes dirty for the
  // next render pass.
  flush();
}

void Runtime::render_immediate(MutationWriter& writer) {
  EntryGuard entered(entered_);
  // Processes pending notifications first, so the scopes they mark are part of this pass.
  flush();
  if (dirty_.empty()) return;
  std::vector<Scope*> pass;
  // Swapping leaves dirty_ empty: scopes marked by the flush at the end of this pass wait for the
  // next pass.
  pass.swap(dirty_);
  // Parents first, e.g. depths [2, 0, 1] become [0, 1, 2]; stable keeps mark order among equal
  // depths, so an ancestor's diff can destroy a child or render it first.
  std::stable_sort(pass.begin(), pass.end(),
                   [](const Scope* a, const Scope* b) { return a->depth < b->depth; });
  writer_ = &writer;
  RecyclerScope recycling(&recycler_);
  for (Scope* scope : pass) {
    // Skips instances an ancestor's render removed, or rendered already in this pass.
    if (scope->live && scope->dirty) rerender(*scope);
  }
  writer_ = nullptr;
  flush();
}

void Runtime::dispatch_event(std::string_view name, NodeId target, std::optional<std::string> text,
                             bool propagates) {
  EntryGuard entered(entered_);
  Event event(name, std::move(text), propagates);
  NodeId id = target;
  // A target out of range or not live is ignored; reaching node 0 ends the walk.
  while (id != 0 && id < nodes_.size() && nodes_[id].live) {
    // A copy, so `slot.parent` is the value from before the listener ran.
    const NodeSlot slot = nodes_[id];
    if (slot.desc != nullptr && slot.desc->kind_ == Node::Kind::element) {
      for (const Attr& a : slot.desc->attrs_) {
        if (a.is_listener() && a.name == name) {
          // Observer 0: reads in a listener subscribe nothing, and context lookups start from the
          // owner scope.
          detail::CurrentGuard guard({this, slot.owner, 0});
          (*a.listener)(event);
          // Only the first listener of that name on an element runs.
          break;
        }
      }
    }
    // A non-propagating event visits only the target.
    if (!propagates || event.propagation_stopped()) break;
    // `parent` is the nearest element ancestor, so the walk crosses component boundaries.
    id = slot.parent;
  }
  // Writes the listeners made now mark scopes dirty; they render only in the next
  // render_immediate.
  flush();
}

bool Runtime::has_dirty() const {
  // dirty_ can hold destroyed scopes (destroy_scope leaves them there) and scopes already
  // rendered, so entries are filtered instead of testing emptiness.
  return std::any_of(dirty_.begin(), dirty_.end(),
                     [](const Scope* s) { return s->live && s->dirty; });
}

// ---- Component instances ----

Scope* Runtime::new_scope(Scope* parent, NodeId parent_element, std::unique_ptr<ComponentDesc> desc) {
  std::uint32_t index;
  // Reuses a freed index; Scope objects are on the heap, so pointers to them survive scopes_
  // growing.
  if (!free_scopes_.empty()) {
    index = free_scopes_.back();
    free_scopes_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(scopes_.size());
    scopes_.push_back(std::make_unique<Scope>());
  }
  Scope& s = *scopes_[index];
  // The scope is reset whole, but its generation survives; destroy_scope bumps it, so a stale
  // index and generation pair no longer matches.
  const std::uint32_t generation = s.generation;
  s = Scope{};
  s.index = index;
  s.generation = generation;
  s.parent = parent;
  s.depth = parent != nullptr ? parent->depth + 1 : 0;
  s.parent_element = parent_element;
  s.desc = std::move(desc);
  // Each scope gets its own observer with no reactor, so flush marks the scope dirty instead of
  // calling a reactor.
  s.observer = alloc_observer(&s, nullptr);
  s.live = true;
  ++live_scopes_;
  return &s;
}

void Runtime::destroy_scope(Scope* scope) {
  assert(scope->live);
  detail::CurrentGuard guard({this, nullptr, 0});
  // Unmounting first destroys the child instances inside the output before this scope's own hooks
  // dispose.
  if (scope->output) unmount(*scope->output);
  for (auto it = scope->hooks.rbegin(); it != scope->hooks.rend(); ++it) (*it)->dispose(*this);
  // The loop runs over a local list, and scope->tasks is left empty.
  const std::vector<detail::TaskRef> tasks = std::move(scope->tasks);
  for (const detail::TaskRef& t : tasks) cancel_task(t);
  while (!scope->hooks.empty()) scope->hooks.pop_back();
  scope->contexts.clear();
  free_observer(scope->observer);
  scope->observer = 0;
  scope->output.reset();
  scope->desc.reset();
  scope->live = false;
  scope->dirty = false;
  // Invalidates any reference to this instance before the index is reused.
  ++scope->generation;
  free_scopes_.push_back(scope->index);
  --live_scopes_;
}

Node Runtime::render_scope(Scope& scope) {
  // Old subscriptions are dropped, so the render subscribes only to what it reads this time; a
  // signal it stops reading no longer notifies it.
  clear_sources(scope.observer);
  scope.hook_cursor = 0;
  // Cleared before the render, so the pass loop skips a scope an ancestor's diff already rendered,
  // and a write made during the render can mark it again at the next flush.
  scope.dirty = false;
  Node out = [&] {
    detail::CurrentGuard guard({this, &scope, scope.observer});
    return scope.desc->render();
  }();
  // A suspended render may stop before its later hooks, so the count is checked only after
  // complete renders; the first complete one fixes it.
  if (out.kind_ != Node::Kind::suspended) {
    assert((!scope.hooks_complete || scope.hook_cursor == scope.hooks.size()) &&
           "a render called fewer hooks than the one before");
    scope.hooks_complete = true;
  }
  return out;
}

void Runtime::rerender(Scope& scope) {
  Node out = render_scope(scope);
  // A suspended render keeps what the instance showed before.
  if (out.kind_ == Node::Kind::suspended) return;
  auto next = std::make_unique<Node>(std::move(out));
  diff(*scope.output, *next, scope.parent_element, &scope);
  // The old description is recycled only after the diff has read it.
  recycle(*scope.output);
  scope.output = std::move(next);
}

void Runtime::recycle(Node& node) {
  // Children first. A buffer is kept only when its capacity is in (0, kMaxCapacity] and the pool
  // holds fewer than kMaxKept; clear() keeps the capacity for reuse.
  for (Node& child : node.children_) recycle(child);
  using R = detail::Recycler;
  const std::size_t attrs = node.attrs_.capacity();
  if (attrs > 0 && attrs <= R::kMaxCapacity && recycler_.attrs.size() < R::kMaxKept) {
    node.attrs_.clear();
    recycler_.attrs.push_back(std::move(node.attrs_));
  }
  const std::size_t children = node.children_.capacity();
  if (children > 0 && children <= R::kMaxCapacity && recycler_.children.size() < R::kMaxKept) {
    node.children_.clear();
    recycler_.children.push_back(std::move(node.children_));
  }
}

void Runtime::mark_dirty(Scope& scope) {
  // Keeps each scope in dirty_ at most once per pass.
  if (scope.dirty) return;
  scope.dirty = true;
  dirty_.push_back(&scope);
}

// ---- Runtime nodes ----

NodeId Runtime::alloc_node(NodeId parent, Scope* owner, const Node* desc) {
  std::uint32_t id;
  if (!free_nodes_.empty()) {
    id = free_nodes_.back();
    free_nodes_.pop_back();
  } else {
    id = static_cast<std::uint32_t>(nodes_.grow());
  }
  nodes_[id] = NodeSlot{desc, owner, static_cast<std::uint32_t>(parent), true};
  ++live_nodes_;
  return id;
}

void Runtime::free_node(NodeId id) {
  assert(id != 0 && id < nodes_.size() && nodes_[id].live);
  // Resetting to the default slot makes it not live, so dispatch_event stops at it.
  nodes_[id] = NodeSlot{};
  free_nodes_.push_back(static_cast<std::uint32_t>(id));
  --live_nodes_;
}

// ---- Observers and notifications ----

std::uint32_t Runtime::alloc_observer(Scope* scope, detail::Reactor* reactor) {
  std::uint32_t index;
  if (!free_observers_.empty()) {
    index = free_observers_.back();
    free_observers_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(observers_.size());
    observers_.emplace_back();
  }
  ObserverSlot& slot = observers_[index];
  slot.live = true;
  slot.scope = scope;
  slot.reactor = reactor;
  return index;
}

void Runtime::free_observer(std::uint32_t observer) {
  if (observer == 0) return;
  // Runs before the generation changes, since clear_sources matches refs by the current
  // generation.
  clear_sources(observer);
  ObserverSlot& slot = observers_[observer];
  slot.live = false;
  slot.scope = nullptr;
  slot.reactor = nullptr;
  // Notifications still queued for the previous use fail the generation check in
  // queue_notification and flush.
  ++slot.generation;
  free_observers_.push_back(observer);
}

void Runtime::clear_sources(std::uint32_t observer) {
  ObserverSlot& slot = observers_[observer];
  // Must equal the ref subscribe pushed: same runtime, index and generation.
  const detail::ObserverRef me{this, observer, slot.generation};
  for (const auto& source : slot.sources) {
    auto& subs = source->subscribers_;
    auto it = std::find(subs.begin(), subs.end(), me);
    if (it != subs.end()) subs.erase(it);
  }
  slot.sources.clear();
}

void Runtime::subscribe(std::uint32_t observer, std::shared_ptr<detail::Source> source) {
  ObserverSlot& slot = observers_[observer];
  // A linear check, so reading one signal twice in a render subscribes once, and clear_sources
  // needs to erase only one match per source.
  for (const auto& s : slot.sources) {
    if (s == source) return;
  }
  source->subscribers_.push_back(detail::ObserverRef{this, observer, slot.generation});
  slot.sources.push_back(std::move(source));
}

void Runtime::queue_notification(const detail::ObserverRef& ref) {
  const ObserverSlot& slot = observers_[ref.index];
  // A ref to a freed or reused observer is dropped here.
  if (!slot.live || slot.generation != ref.generation) return;
  pending_.push_back(ref);
  // A write from outside every entry point (the core bumping a global signal): make sure the
  // loop comes round to process it.
  if (entered_ == 0) inbox_->wake_outer();
}

void Runtime::flush() {
  // A reactor's callback can write signals and reach here again; the nested call returns, and the
  // outer loop picks its notifications from pending_.
  if (flushing_) return;
  flushing_ = true;
  std::vector<detail::ObserverRef> batch;
  while (!pending_.empty()) {
    batch.clear();
    // Notifications queued while a batch runs go to the fresh pending_ and are handled in the next
    // round, until a round queues none.
    batch.swap(pending_);
    for (const detail::ObserverRef& ref : batch) {
      ObserverSlot& slot = observers_[ref.index];
      // Checked again, since a callback earlier in the batch may have freed this observer.
      if (!slot.live || slot.generation != ref.generation) continue;
      if (slot.reactor != nullptr) {
        slot.reactor->on_source_changed();
      } else if (slot.scope->live) {
        mark_dirty(*slot.scope);
      }
    }
  }
  flushing_ = false;
}

const std::shared_ptr<void>* Runtime::find_context(const Scope* scope, const std::type_info& type) const {
  // The nearest scope wins; within a scope, the first entry of the type wins.
  for (const Scope* s = scope; s != nullptr; s = s->parent) {
    for (const auto& entry : s->contexts) {
      if (*entry.type == type) return &entry.value;
    }
  }
  // Root contexts in the order provided, so a later one of the same type is never found.
  for (const auto& entry : root_contexts_) {
    if (*entry.type == type) return &entry.value;
  }
  return nullptr;
}

}  // namespace reactive
