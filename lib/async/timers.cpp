#include "lib/async/timers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace async {

namespace detail {

struct TimerEntry {
  std::shared_ptr<TimerQueue> queue;
  Instant deadline;
  // Guarded by queue->mutex.
  Waker waker;
  bool fired = false;
  bool cancelled = false;
};

struct HeapItem {
  Instant deadline;
  std::uint64_t seq;
  std::shared_ptr<TimerEntry> entry;
};

// Orders the heap so that its front is the earliest deadline, the earliest set among equals.
struct Later {
  bool operator()(const HeapItem& a, const HeapItem& b) const {
    if (a.deadline != b.deadline) return a.deadline > b.deadline;
    return a.seq > b.seq;
  }
};

struct TimerQueue {
  // Guards every field, and the mutable fields of the entries in the heap. Cancelled entries
  // stay in the heap until they come due or until they are the majority (then it is rebuilt).
  std::mutex mutex;
  std::vector<HeapItem> heap;
  std::uint64_t next_seq = 0;
  std::size_t cancelled = 0;
  Waker on_earlier;
  // heap.size(), readable without the mutex: lets an idle worker skip the clock and the lock.
  std::atomic<std::size_t> size{0};
  void resized() { size.store(heap.size(), std::memory_order_release); }
};

}  // namespace detail

using detail::HeapItem;
using detail::Later;
using detail::TimerEntry;

Timers::Timers(Clock& clock, Waker on_earlier)
    : clock_(clock), queue_(std::make_shared<detail::TimerQueue>()) {
  queue_->on_earlier = std::move(on_earlier);
  clock_.attach(this);
}

Timers::~Timers() {
  clock_.detach(this);
  // Entries point back at the queue; dropping the heap breaks that cycle. Sleeps that still hold
  // an entry keep the queue's memory and never fire.
  std::vector<HeapItem> heap;
  Waker on_earlier;
  std::lock_guard lock(queue_->mutex);
  heap.swap(queue_->heap);
  queue_->resized();
  on_earlier = std::move(queue_->on_earlier);
  for (HeapItem& item : heap) item.entry->waker = Waker();
  queue_->cancelled = 0;
}

std::optional<Instant> Timers::fire_due() {
  if (queue_->size.load(std::memory_order_acquire) == 0) return std::nullopt;
  const Instant now = clock_.now();
  std::vector<Waker> due;
  std::optional<Instant> next;
  {
    std::lock_guard lock(queue_->mutex);
    auto& heap = queue_->heap;
    while (!heap.empty() && heap.front().deadline <= now) {
      std::pop_heap(heap.begin(), heap.end(), Later{});
      TimerEntry& entry = *heap.back().entry;
      if (entry.cancelled) {
        --queue_->cancelled;
      } else {
        entry.fired = true;
        due.push_back(std::move(entry.waker));
      }
      heap.pop_back();
    }
    queue_->resized();
    if (!heap.empty()) next = heap.front().deadline;
  }
  for (const Waker& waker : due) waker.wake();
  return next;
}

std::optional<Instant> Timers::next_deadline() const {
  std::lock_guard lock(queue_->mutex);
  if (queue_->heap.empty()) return std::nullopt;
  return queue_->heap.front().deadline;
}

std::size_t Timers::pending() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->heap.size() - queue_->cancelled;
}

Sleep& Sleep::operator=(Sleep&& other) noexcept {
  if (this != &other) {
    cancel();
    duration_ = other.duration_;
    entry_ = std::move(other.entry_);
  }
  return *this;
}

Sleep::~Sleep() { cancel(); }

Poll<void> Sleep::poll(Context& cx) {
  if (entry_) {
    std::lock_guard lock(entry_->queue->mutex);
    if (entry_->fired) return Poll<void>::done();
    if (!entry_->waker.will_wake(cx.waker())) entry_->waker = cx.waker();
    return Pending{};
  }
  Timers* timers = cx.timers();
  if (timers == nullptr) {
    std::fputs("async: sleep polled by an executor without timers\n", stderr);
    std::abort();
  }
  const Instant deadline = timers->clock().now() + duration_;
  if (duration_ <= Duration::zero()) return Poll<void>::done();
  // Should the timer fire within set() (the clock passed the deadline meanwhile), the wake
  // makes this task poll again, and that poll finds the entry fired.
  entry_ = timers->set(deadline, cx.waker());
  return Pending{};
}

std::shared_ptr<TimerEntry> Timers::set(Instant deadline, Waker waker) {
  auto entry = std::make_shared<TimerEntry>();
  entry->queue = queue_;
  entry->deadline = deadline;
  entry->waker = std::move(waker);
  bool earliest = false;
  Waker on_earlier;
  {
    detail::TimerQueue& q = *queue_;
    std::lock_guard lock(q.mutex);
    q.heap.push_back(HeapItem{deadline, q.next_seq++, entry});
    std::push_heap(q.heap.begin(), q.heap.end(), Later{});
    q.resized();
    earliest = q.heap.front().entry == entry;
    if (earliest) on_earlier = q.on_earlier;
  }
  on_earlier.wake();
  clock_.timers_changed();
  // A clock that moved on while the timer was being set must still fire it.
  if (clock_.now() >= deadline) fire_due();
  return entry;
}

void Timers::wake_at(Instant deadline, Waker waker) { (void)set(deadline, std::move(waker)); }

void Sleep::cancel() {
  if (!entry_) return;
  const std::shared_ptr<TimerEntry> entry = std::move(entry_);
  std::vector<HeapItem> purged;
  Waker stale;
  detail::TimerQueue& q = *entry->queue;
  std::lock_guard lock(q.mutex);
  if (entry->fired || entry->cancelled) return;
  entry->cancelled = true;
  stale = std::move(entry->waker);
  // The heap may have been dropped by a destroyed Timers; then there is nothing to count.
  if (q.heap.empty()) return;
  ++q.cancelled;
  if (q.cancelled > 64 && q.cancelled * 2 > q.heap.size()) {
    auto live = std::partition(q.heap.begin(), q.heap.end(),
                               [](const HeapItem& item) { return !item.entry->cancelled; });
    purged.assign(std::make_move_iterator(live), std::make_move_iterator(q.heap.end()));
    q.heap.erase(live, q.heap.end());
    std::make_heap(q.heap.begin(), q.heap.end(), Later{});
    q.cancelled = 0;
    q.resized();
  }
  // `purged` and `stale` are destroyed after the lock is released (declared before it).
}

}  // namespace async
