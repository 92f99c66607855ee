// ZipMaker: writes zip archives for tests, the hostile corpus and benchmarks. libzip stores
// names exactly as given, so it can write the unsafe names that extraction must refuse. A
// handle confined to one thread; errors throw std::runtime_error (test code only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct zip;

namespace zarnit::testing {

class ZipMaker {
 public:
  explicit ZipMaker(const std::string& path);  // replaces any file at path
  ~ZipMaker();
  ZipMaker(const ZipMaker&) = delete;
  ZipMaker& operator=(const ZipMaker&) = delete;

  // A file entry made on Unix with this mode (0: external attributes left 0, so no mode).
  ZipMaker& file(std::string_view name, std::string_view content, uint32_t mode = 0100644,
                 bool deflate = true);
  // A folder entry; the name should end in "/".
  ZipMaker& folder(std::string_view name, uint32_t mode = 040755);
  // A symbolic link entry: mode 120777 and the target as content.
  ZipMaker& link(std::string_view name, std::string_view target);
  // An entry with raw creating system and external attributes.
  ZipMaker& raw(std::string_view name, std::string_view content, uint8_t made_on,
                uint32_t attributes);

  // Writes the archive; the object must not be used after.
  void close();

 private:
  zip* archive_ = nullptr;
  std::string path_;
};

// Flips one byte of a stored entry's data in a closed archive, so its CRC-32 no longer
// matches: finds `content` in the file and changes its first byte.
void corrupt_stored_content(const std::string& path, std::string_view content);

}  // namespace zarnit::testing
