#include "shell/services/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/services/file_tree.h"

namespace shell {

bool makeFolders(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  const std::string parent = parentOf(path);
  if (parent != path && !makeFolders(parent)) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool ownAndTighten(int fd, bool folder, mode_t mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 07777) != mode && (st.st_mode & 077) != 0) {
    if (::fchmod(fd, mode) != 0) return false;
  }
  return true;
}

bool secureFolder(const std::string& dir) {
  if (!makeFolders(dir)) return false;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;  // a link gives ELOOP or ENOTDIR
  const bool ok = ownAndTighten(fd, true, 0700);
  ::close(fd);
  return ok;
}

}  // namespace shell
