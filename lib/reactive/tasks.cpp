#include "lib/reactive/tasks.h"

#include <algorithm>
#include <cassert>

#include "lib/reactive/runtime.h"

namespace reactive {

detail::TaskRef Runtime::spawn_task(Scope* scope, async::Task<void> task, std::uint32_t observer) {
  assert(task.valid());
  std::uint32_t index;
  if (!free_tasks_.empty()) {
    index = free_tasks_.back();
    free_tasks_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(tasks_.size());
    tasks_.push_back(std::make_unique<detail::TaskSlot>());
  }
  detail::TaskSlot& slot = *tasks_[index];
  const detail::TaskRef ref{index, slot.generation};
  slot.live = true;
  slot.task.emplace(std::move(task));
  slot.scope = scope;
  slot.observer = observer;
  slot.waker_target = new detail::TaskWaker(inbox_, ref);
  slot.waker = async::Waker::adopt(slot.waker_target);
  if (scope != nullptr) scope->tasks.push_back(ref);
  ++live_tasks_;
  slot.waker.wake();  // first polled by the next poll_for_work
  return ref;
}

void Runtime::cancel_task(detail::TaskRef ref) {
  if (ref.index >= tasks_.size()) return;
  const detail::TaskSlot& slot = *tasks_[ref.index];
  if (!slot.live || slot.generation != ref.generation) return;
  destroy_task(ref.index);
}

void Runtime::destroy_task(std::uint32_t index) {
  detail::TaskSlot& slot = *tasks_[index];
  assert(slot.live);
  const detail::TaskRef ref{index, slot.generation};
  // Detach first, destroy last: the frame's destructors may run code that writes signals.
  std::optional<async::Task<void>> task = std::move(slot.task);
  slot.task.reset();
  if (slot.scope != nullptr) {
    auto& list = slot.scope->tasks;
    auto it = std::find(list.begin(), list.end(), ref);
    if (it != list.end()) list.erase(it);
  }
  slot.live = false;
  slot.scope = nullptr;
  slot.observer = 0;
  slot.waker_target = nullptr;
  slot.waker = async::Waker();
  ++slot.generation;
  free_tasks_.push_back(index);
  --live_tasks_;
  task.reset();
}

void Poster::post_erased(std::unique_ptr<detail::Posted> work) const {
  if (inbox_ == nullptr) return;
  // Refused work is destroyed here, outside the inbox's lock.
  std::unique_ptr<detail::Posted> refused = inbox_->post(std::move(work));
}

Poster Runtime::poster() const { return Poster(inbox_); }

bool Runtime::idle() const { return pending_.empty() && !has_dirty() && inbox_->empty(); }

bool Runtime::poll_for_work(const async::Waker& outer) {
  detail::CurrentGuard none({this, nullptr, 0});
  EntryGuard entered(entered_);
  inbox_->set_outer(outer);
  flush();
  run_posted();
  for (const detail::TaskRef& ref : inbox_->take()) {
    poll_task(ref);
    flush();
  }
  return has_dirty();
}

void Runtime::run_posted() {
  for (const auto& work : inbox_->take_posted()) {
    work->run();
    flush();
  }
}

void Runtime::poll_task(detail::TaskRef ref) {
  if (ref.index >= tasks_.size()) return;
  detail::TaskSlot& slot = *tasks_[ref.index];
  if (!slot.live || slot.generation != ref.generation) return;
  slot.waker_target->clear();
  // Every wake up to the clear is answered by this poll, and whoever woke may have posted just
  // before: that work runs first. A wake from now on queues the task again, for a poll that
  // begins with the work posted before it.
  run_posted();
  if (!slot.live || slot.generation != ref.generation) return;
  const async::Waker waker = slot.waker;
  async::Context cx(waker, timers_);
  bool done;
  {
    detail::CurrentGuard guard({this, slot.scope, slot.observer});
    done = slot.task->poll(cx).ready();
  }
  if (done) destroy_task(ref.index);
}

}  // namespace reactive
