// A file tree as a comparable value: every entry below a root with its type, permission bits
// and contents (a digest of a file's bytes, a link's target), so a test can say that a folder
// equals another exactly or equals what it was before.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell::testing {

// Relative path ("" for the root itself) -> "<type> <mode> <contents>".
using TreeSnapshot = std::map<std::string, std::string>;

namespace detail {

// FNV-1a over the file's 8-byte words (and its last bytes): enough to tell two test trees
// apart, and quick over the application's executable.
inline std::optional<std::uint64_t> digestOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::uint64_t hash = 1469598103934665603ull;
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    const auto size = static_cast<std::size_t>(n);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, block.data() + i, 8);
      hash = (hash ^ word) * 1099511628211ull;
    }
    for (; i < size; ++i) hash = (hash ^ block[i]) * 1099511628211ull;
  }
  ::close(fd);
  return hash;
}

inline bool snapshotInto(const std::string& root, const std::string& relative, TreeSnapshot& out) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  const std::string mode = std::to_string(st.st_mode & 07777);
  if (S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return false;
    target.resize(static_cast<std::size_t>(n));
    out[relative] = "link " + target;
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    const auto digest = digestOf(path);
    if (!digest) return false;
    out[relative] = "file " + mode + " " + std::to_string(st.st_size) + " " + std::to_string(*digest);
    return true;
  }
  if (!S_ISDIR(st.st_mode)) {
    out[relative] = "other " + mode;
    return true;
  }
  out[relative] = "dir " + mode;
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) return false;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(listing);
  for (const auto& name : names) {
    if (!snapshotInto(root, relative.empty() ? name : relative + "/" + name, out)) return false;
  }
  return true;
}

}  // namespace detail

// The tree at `root`, or nothing when it is missing or cannot be read whole.
inline std::optional<TreeSnapshot> snapshotTree(const std::string& root) {
  TreeSnapshot out;
  if (!detail::snapshotInto(root, "", out)) return std::nullopt;
  return out;
}

}  // namespace shell::testing
