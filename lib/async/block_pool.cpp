#include "lib/async/block_pool.h"

#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORANT_ASYNC_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORANT_ASYNC_POOL 0
#endif
#endif
#ifndef VELMORANT_ASYNC_POOL
#define VELMORANT_ASYNC_POOL 1
#endif

namespace async::detail {

namespace {

// Returns a block of `size` bytes to the general allocator: sized where the compiler offers
// sized deallocation (GCC by default; clang only with -fsized-deallocation), plain otherwise.
void general_delete(void* p, [[maybe_unused]] std::size_t size) noexcept {
#if defined(__cpp_sized_deallocation)
  ::operator delete(p, size);
#else
  ::operator delete(p);
#endif
}

constexpr std::size_t kGranule = 64;
constexpr std::size_t kClasses = kMaxPooledBlock / kGranule;
// The most blocks of one class kept on the shared stack; a burst of spawns leaves at most this
// much memory behind per class, beyond what threads keep in their own caches.
constexpr std::size_t kMaxShared = 4096;

// A free block; its first word links the stack or cache it is on.
struct FreeBlock {
  FreeBlock* next;
};

constexpr std::size_t class_of(std::size_t size) { return (size - 1) / kGranule; }
constexpr std::size_t class_bytes(std::size_t c) { return (c + 1) * kGranule; }

// Freed blocks of one class, from any thread. Pushed one at a time, taken all at once (an
// exchange), so the stack has no ABA hazard. `count` bounds it loosely: it counts the blocks
// pushed and not yet handed out again by the cache that took them.
struct SharedStack {
  alignas(64) std::atomic<FreeBlock*> head{nullptr};
  alignas(64) std::atomic<std::size_t> count{0};
};

constinit SharedStack g_shared[kClasses];

void push_shared(std::size_t c, FreeBlock* block) {
  SharedStack& stack = g_shared[c];
  FreeBlock* head = stack.head.load(std::memory_order_relaxed);
  do {
    block->next = head;
  } while (!stack.head.compare_exchange_weak(head, block, std::memory_order_release,
                                             std::memory_order_relaxed));
}

// One thread's blocks, taken from the shared stacks. Confined to its thread; handed back to the
// shared stacks when the thread ends.
struct LocalCache {
  FreeBlock* head[kClasses] = {};
  // Blocks handed out since the class's last take, not yet subtracted from its shared count.
  std::size_t handed_out[kClasses] = {};

  ~LocalCache() {
    for (std::size_t c = 0; c < kClasses; ++c) {
      g_shared[c].count.fetch_sub(handed_out[c], std::memory_order_relaxed);
      while (FreeBlock* block = head[c]) {
        head[c] = block->next;
        push_shared(c, block);
      }
    }
  }
};

thread_local LocalCache t_cache;

}  // namespace

void* pool_allocate(std::size_t size) {
  if (!VELMORANT_ASYNC_POOL || size == 0 || size > kMaxPooledBlock) return ::operator new(size);
  const std::size_t c = class_of(size);
  LocalCache& cache = t_cache;
  FreeBlock* block = cache.head[c];
  if (block == nullptr) {
    block = g_shared[c].head.exchange(nullptr, std::memory_order_acquire);
    if (block == nullptr) return ::operator new(class_bytes(c));
    g_shared[c].count.fetch_sub(cache.handed_out[c], std::memory_order_relaxed);
    cache.handed_out[c] = 0;
  }
  FreeBlock* next = block->next;
  cache.head[c] = next;
  ++cache.handed_out[c];
  // The blocks were last written by the thread that freed them; fetching the next one's link
  // now keeps that transfer off the path of the next allocation.
  if (next != nullptr) __builtin_prefetch(next, 1);
  return block;
}

void pool_deallocate(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
  if (!VELMORANT_ASYNC_POOL || size == 0 || size > kMaxPooledBlock) {
    general_delete(p, size);
    return;
  }
  const std::size_t c = class_of(size);
  if (g_shared[c].count.load(std::memory_order_relaxed) >= kMaxShared) {
    general_delete(p, class_bytes(c));
    return;
  }
  g_shared[c].count.fetch_add(1, std::memory_order_relaxed);
  push_shared(c, static_cast<FreeBlock*>(p));
}

}  // namespace async::detail
