#include "zarnit-core/dir_chain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zarnit {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// On failure errno is ELOOP exactly when `name` is a symbolic link (a no-follow open of a
// link reports ENOTDIR or ELOOP, depending on the flags).
int open_dir_at(int parent, const std::string& name, bool create) {
  int fd = ::openat(parent, name.c_str(), kDirFlags);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    fd = ::openat(parent, name.c_str(), kDirFlags);
  }
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    struct stat st {};
    const bool is_link =
        ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    errno = is_link ? ELOOP : ENOTDIR;
  }
  return fd;
}

}  // namespace

int DirChain::open(std::span<const std::string> parts, bool create) {
  size_t keep = 0;
  while (keep < names_.size() && keep < parts.size() && names_[keep] == parts[keep]) ++keep;
  // The walk starts below the nearest kept folder of the shared part.
  size_t from = keep;
  while (from > 0 && !fds_[from - 1].valid()) --from;
  names_.resize(from);
  fds_.resize(from);
  // Only the deepest kMaxKept folders of the new path stay open.
  const size_t first_kept = parts.size() > kMaxKept ? parts.size() - kMaxKept : 0;
  int fd = root_fd_;
  Fd walking;  // the folder reached last, while it is not one of those kept
  if (from > 0) {
    if (from - 1 < first_kept) {
      walking = std::move(fds_[from - 1]);  // the start, no longer kept once walked past
      fd = walking.get();
    } else {
      fd = fds_[from - 1].get();
    }
  }
  for (size_t i = 0; i < std::min(from, first_kept); ++i) fds_[i] = Fd();
  for (size_t i = from; i < parts.size(); ++i) {
    Fd next(open_dir_at(fd, parts[i], create));
    if (!next.valid()) {
      const int error = errno;
      walking = Fd();
      errno = error;
      return -1;
    }
    names_.push_back(parts[i]);
    if (i >= first_kept) {
      fd = next.get();
      fds_.push_back(std::move(next));
    } else {
      fds_.emplace_back();
      walking = std::move(next);
      fd = walking.get();
    }
  }
  return fd;
}

void DirChain::forget() {
  names_.clear();
  fds_.clear();
}

size_t DirChain::kept() const {
  return static_cast<size_t>(
      std::count_if(fds_.begin(), fds_.end(), [](const Fd& fd) { return fd.valid(); }));
}

void remove_tree_at(int dir_fd, const std::string& name) {
  if (::unlinkat(dir_fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  Fd sub(::openat(dir_fd, name.c_str(), kDirFlags));
  if (!sub.valid()) return;
  const int list_fd = ::dup(sub.get());
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string child = e->d_name;
    if (child != "." && child != "..") names.push_back(child);
  }
  ::closedir(dir);
  for (const auto& child : names) remove_tree_at(sub.get(), child);
  ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace zarnit
