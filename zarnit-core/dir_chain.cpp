#include "zarnit-core/dir_chain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  names_.resize(keep);
  fds_.resize(keep);
  int fd = keep == 0 ? root_fd_ : fds_.back().get();
  for (size_t i = keep; i < parts.size(); ++i) {
    fd = open_dir_at(fd, parts[i], create);
    if (fd < 0) return -1;
    names_.push_back(parts[i]);
    fds_.emplace_back(fd);
  }
  return fd;
}

void DirChain::forget() {
  names_.clear();
  fds_.clear();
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
