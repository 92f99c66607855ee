// Directory handles for extraction that never follow a symbolic link below the destination.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace zarnit {

// Fd: a handle (move-only) owning one open file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// DirChain: opens folders below a root folder one name at a time with no-follow opens, so a
// symbolic link anywhere on the way is refused rather than followed. It keeps handles of the
// last path it opened, so entries of one folder, which archives keep together, cost no further
// opens; but only of its deepest kMaxKept folders, so that a deep path never holds a handle per
// level (an entry a thousand folders deep would otherwise exhaust the usual limit of 1,024
// descriptors). A path beside or above them is walked again, with the same no-follow opens,
// from the nearest kept folder or the root. A handle confined to one thread.
class DirChain {
 public:
  static constexpr size_t kMaxKept = 16;

  explicit DirChain(int root_fd) : root_fd_(root_fd) {}

  // The handle of the folder at `parts` below the root, valid until the next call; -1 when a
  // part is a symbolic link, not a folder, missing (and `create` is false) or cannot be made.
  // Missing folders are made with mode 777 before the file-creation mask. On failure errno is
  // ELOOP when the part that failed is a symbolic link.
  int open(std::span<const std::string> parts, bool create);

  // Drops every kept handle; call after removing folders that may be kept.
  void forget();

  // How many folder handles are kept now (never more than kMaxKept).
  size_t kept() const;

 private:
  int root_fd_;
  std::vector<std::string> names_;  // the last path opened
  std::vector<Fd> fds_;             // fds_[i] is the folder names_[0..i], when kept
};

// Removes what is at `name` in the folder `dir_fd`: a file or link is unlinked, a folder is
// removed with everything below it, without following links. Failures are ignored.
void remove_tree_at(int dir_fd, const std::string& name);

}  // namespace zarnit
