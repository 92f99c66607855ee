#include "lib/async/block_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace async::detail {
namespace {

struct Block {
  unsigned char* bytes;
  std::size_t size;
};

// Fills every block to its full requested size with its own pattern, then checks them all: a
// block smaller than asked, or two blocks that overlap, shows as a broken pattern.
void fill_and_check(const std::vector<Block>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::memset(blocks[i].bytes, static_cast<int>(i & 0xff), blocks[i].size);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t b = 0; b < blocks[i].size; ++b) {
      ASSERT_EQ(blocks[i].bytes[b], static_cast<unsigned char>(i & 0xff)) << "block " << i;
    }
  }
}

TEST(BlockPool, BlocksFreedOnAnotherThreadAreWholeAndApartWhenHandedOutAgain) {
  // Sizes at the edges of the size classes and past the largest pooled one.
  const std::size_t sizes[] = {1, 8, 63, 64, 65, 128, 129, 200, 255, 256, 257, 1024};
  constexpr int kPerSize = 40;
  for (int round = 0; round < 3; ++round) {
    std::vector<Block> blocks;
    for (std::size_t size : sizes) {
      for (int i = 0; i < kPerSize; ++i) {
        blocks.push_back({static_cast<unsigned char*>(pool_allocate(size)), size});
      }
    }
    fill_and_check(blocks);
    std::thread freeing([&] {
      for (const Block& block : blocks) pool_deallocate(block.bytes, block.size);
    });
    freeing.join();
  }
}

// Spawning threads allocate while a worker frees what they made, as an executor's would.
TEST(BlockPool, ConcurrentAllocationsAndFreesAcrossThreads) {
  constexpr int kThreads = 3;
  constexpr int kBlocks = 2000;
  std::vector<std::vector<Block>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      const std::size_t size = 24 + 60 * static_cast<std::size_t>(t);
      for (int i = 0; i < kBlocks; ++i) {
        made[t].push_back({static_cast<unsigned char*>(pool_allocate(size)), size});
      }
      fill_and_check(made[t]);
    });
  }
  for (auto& t : threads) t.join();
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (const Block& block : made[t]) pool_deallocate(block.bytes, block.size);
    });
  }
  // Meanwhile this thread takes and returns blocks of the same classes.
  for (int i = 0; i < kBlocks; ++i) {
    const std::size_t size = 24 + 60 * static_cast<std::size_t>(i % kThreads);
    void* block = pool_allocate(size);
    std::memset(block, 0x5a, size);
    pool_deallocate(block, size);
  }
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace async::detail
