// MappedFile: a handle (move-only) on a read-only memory map of a whole regular file. The bytes
// stay valid while the handle lives. A file that another process shortens while it is mapped
// makes reads past the new end fault, as with any map; the update archive lives in our own
// folders, where nothing else writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zarnit {

class MappedFile {
 public:
  // None when the path cannot be opened, is not a regular file, or cannot be mapped.
  static std::optional<MappedFile> open(const std::string& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(addr_), size_}; }

 private:
  MappedFile(void* addr, size_t size) : addr_(addr), size_(size) {}

  void* addr_ = nullptr;  // null for an empty file, which is not mapped
  size_t size_ = 0;
};

}  // namespace zarnit
