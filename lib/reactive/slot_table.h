// SlotTable<T>: a growable table of value slots indexed from 0, stored in fixed-size chunks so
// that growing never moves existing slots nor needs one large block. Single-threaded.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace reactive {

template <class T, std::size_t ChunkSize = 1024>
class SlotTable {
 public:
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return chunks_[i / ChunkSize][i % ChunkSize]; }
  const T& operator[](std::size_t i) const { return chunks_[i / ChunkSize][i % ChunkSize]; }
  // Appends a default slot and returns its index.
  std::size_t grow() {
    if (size_ % ChunkSize == 0) chunks_.push_back(std::make_unique<T[]>(ChunkSize));
    return size_++;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace reactive
