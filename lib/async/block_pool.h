// Recycled memory for the small blocks that tasks are made of: executor task cells and
// coroutine frames.
//
// A spawned task is usually allocated on one thread and freed on another (its executor's
// worker). The general-purpose allocator serves that pattern badly: the spawning thread's own
// cache never receives the freed blocks, so every spawn takes the allocator's shared lock. Here a
// freed block goes onto a process-wide lock-free stack of its size class; an allocating thread
// takes that whole stack at once into a cache of its own and serves the next blocks from it.
//
// Blocks of up to kMaxPooledBlock bytes are pooled, in classes of 64 bytes; larger ones and
// blocks beyond a per-class bound go to the general allocator. Thread-safe. Under
// AddressSanitizer nothing is pooled: every block comes from and goes back to the general
// allocator, whose quarantine is what lets a use after free be reported.
//
// Blocks are not aligned to cache lines. Starting each pooled block on a line of its own, so
// that a cell the spawning thread fills never shares a line with one the worker runs or frees,
// made no difference beyond noise to the spawn benchmarks (lib/async/bench). In a profile of the
// coroutine spawn, the largest single cost is the free: two atomic updates of the shared stack
// (its count and its head) per block, and a task frees two blocks (its cell and its frame).
#pragma once

#include <cstddef>

namespace async::detail {

inline constexpr std::size_t kMaxPooledBlock = 256;

// A block of at least `size` bytes, aligned for any fundamental type.
void* pool_allocate(std::size_t size);
// Returns a block from pool_allocate(size), with the same size. Any thread.
void pool_deallocate(void* block, std::size_t size) noexcept;

}  // namespace async::detail
