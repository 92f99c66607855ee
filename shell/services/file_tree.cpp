/*
 * Works on files and folder trees for paths the user names. Paths are refused when relative,
 * holding "..", the root, or a home folder or one above it. A file, link or folder tree is copied
 * through directory descriptors, with a partial copy removed on failure, and a tree is deleted
 * depth-first. A staged entry is put in place of a destination by an atomic exchange where
 * renameat2 supports it, else by a three-step rename. siblingPath puts staging and aside names in
 * the target's own folder, so renames between them stay within one file system.
 */
#include "shell/services/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shell {

namespace {

// The components of an absolute path with "." and empty ones dropped; ".." kept.
std::vector<std::string> components(const std::string& path) {
  // Example: "/a/./b//../c/" gives a, b, .., c; looping while at <= size reads the part after the
  // last slash, and an empty one is dropped.
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t next = path.find('/', at);
    const std::string part = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return parts;
}

// Closes its descriptor on scope exit, so every early return below releases what it opened;
// copying is deleted to keep one owner.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool copyFileData(int in, int out, const std::string& from, const std::string& to,
                  std::string& error) {
  // copy_file_range is tried first; once it reports it cannot serve these two files, the loop
  // falls back for good to read and write through a 64 KiB stack buffer.
  bool useCopyRange = true;
  char buffer[1 << 16];
  for (;;) {
    if (useCopyRange) {
      // Null offsets use and advance both files' positions, so the fallback continues where the
      // last copy stopped; up to 1 GiB is asked per call, and 0 means end of input.
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        useCopyRange = false;
        continue;
      }
      // The call does not say which side failed; these errors can only be the destination's.
      const bool writing = errno == ENOSPC || errno == EDQUOT || errno == EROFS || errno == EFBIG;
      error = describe(errno, writing ? to : from);
      return false;
    }
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = describe(errno, from);
      return false;
    }
    // A write may take only part of the buffer, so the loop resumes at `done` until all n bytes
    // are out, retrying on EINTR.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = describe(errno, to);
        return false;
      }
      done += w;
    }
  }
}

// Copies the entry `name` of folder `srcDir` to `name` in folder `dstDir`. Paths are for the
// error text only: a failure to read names the source, a failure to write the destination.
bool copyEntry(int srcDir, const char* srcName, int dstDir, const char* dstName,
               const std::string& srcPath, const std::string& dstPath, std::string& error,
               const std::function<void()>& afterFirstFile, bool& firstFileDone) {
  // AT_SYMLINK_NOFOLLOW makes a link be copied as a link, not as what it points to.
  struct stat st {};
  if (::fstatat(srcDir, srcName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    error = describe(errno, srcPath);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    // A link's st_size is its target's length, with 255 allowed when it reports 0; readlinkat adds
    // no NUL, so the string is cut to the n bytes returned.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlinkat(srcDir, srcName, target.data(), target.size());
    if (n < 0) {
      error = describe(errno, srcPath);
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    if (::symlinkat(target.c_str(), dstDir, dstName) != 0) {
      error = describe(errno, dstPath);
      return false;
    }
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    Fd in(::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) {
      error = describe(errno, srcPath);
      return false;
    }
    // O_EXCL fails on an entry already at the destination instead of writing into it, and 0600
    // keeps the file private until its data is in and fchmod applies the source's bits.
    Fd out(::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) {
      error = describe(errno, dstPath);
      return false;
    }
    if (!copyFileData(in.fd, out.fd, srcPath, dstPath, error)) return false;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    if (::fchmod(out.fd, st.st_mode & 07777) != 0) {
      error = describe(errno, dstPath);
      return false;
    }
    // firstFileDone is shared by every recursion level, so afterFirstFile runs once per copyTree
    // call, after the first regular file is fully written wherever it lies.
    if (!firstFileDone) {
      firstFileDone = true;
      if (afterFirstFile) afterFirstFile();
    }
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    // Created 0700 so the copy can write into it; an existing entry of that name makes mkdirat
    // fail with EEXIST.
    if (::mkdirat(dstDir, dstName, 0700) != 0) {
      error = describe(errno, dstPath);
      return false;
    }
    Fd src(::openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (src.fd < 0) {
      error = describe(errno, srcPath);
      return false;
    }
    Fd dst(::openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dst.fd < 0) {
      error = describe(errno, dstPath);
      return false;
    }
    // fdopendir owns the descriptor it gets, so a duplicate is passed and closedir closes only
    // that, leaving src.fd for the recursion's openat calls.
    DIR* listing = ::fdopendir(::dup(src.fd));
    if (listing == nullptr) {
      error = describe(errno, srcPath);
      return false;
    }
    bool ok = true;
    errno = 0;
    while (dirent* entry = ::readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      // Children are reached by name relative to the open folder descriptors; the path strings
      // grow only for error texts, and the first failure stops the listing.
      if (!copyEntry(src.fd, entry->d_name, dst.fd, entry->d_name,
                     srcPath + "/" + entry->d_name, dstPath + "/" + entry->d_name, error,
                     afterFirstFile, firstFileDone)) {
        ok = false;
        break;
      }
    }
    ::closedir(listing);
    if (!ok) return false;
    // The folder's own mode last, so a read-only folder can still be filled.
    if (::fchmod(dst.fd, st.st_mode & 07777) != 0) {
      error = describe(errno, dstPath);
      return false;
    }
    return true;
  }
  // Devices, sockets and fifos are not copied and fail with ENOTSUP on the source path.
  error = describe(ENOTSUP, srcPath);
  return false;
}

// Removes the entry `name` of folder `dirFd`; true when it is gone.
bool removeEntry(int dirFd, const char* name) {
  // unlink without AT_REMOVEDIR removes a file or link; a folder fails with EISDIR, or EPERM on
  // some systems, and only those lead into it. A missing entry counts as gone.
  if (::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  Fd dir(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) return false;
  // A read-only folder of ours cannot be emptied until it is writable again.
  (void)::fchmod(dir.fd, 0700);
  DIR* listing = ::fdopendir(::dup(dir.fd));
  if (listing == nullptr) return false;
  // Names are gathered and the listing closed before removing any, so nothing is deleted while the
  // folder is being read.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(listing);
  bool ok = true;
  for (const auto& child : names) ok = removeEntry(dir.fd, child.c_str()) && ok;
  // A child left behind makes this removal fail, so the result reflects the whole subtree.
  return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

// Examples: "/a/b" gives "/a", "/a" gives "/", "a" gives "."; trailing slashes are not trimmed, so
// "/a/" gives "/a".
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "/a/b" gives "b" and "/a/" gives ""; siblingPath and removeTree trim trailing slashes before
// calling it.
std::string baseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string describe(int err, const std::string& path) {
  char buffer[256];
  // Assigning to a pointer means the GNU strerror_r is used; its text may be a static string
  // rather than `buffer`.
  const char* text = ::strerror_r(err, buffer, sizeof buffer);
  return std::string(text) + ": " + path;
}

// With home "/home/u": "/", "/home" and "/home/u" are refused, "/home/u/docs" is not; the check is
// on the path as written, links unresolved.
bool isRefusedPath(const std::string& path, const std::vector<std::string>& homes) {
  if (path.empty() || path.front() != '/') return true;
  const auto parts = components(path);
  if (parts.empty()) return true;  // "/"
  for (const auto& part : parts) {
    if (part == "..") return true;
  }
  for (const auto& home : homes) {
    if (home.empty() || home.front() != '/') continue;
    const auto homeParts = components(home);
    // The home folder itself, or a folder above it: a prefix of the home's components.
    if (parts.size() <= homeParts.size() &&
        std::equal(parts.begin(), parts.end(), homeParts.begin())) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> userHomes() {
  std::vector<std::string> homes;
  // Both HOME and the password database's entry are taken, so an ancestor of either is refused;
  // they may name the same folder twice.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') homes.emplace_back(home);
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  // When getpwuid_r fails or finds no entry, only HOME is used.
  if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir != nullptr) {
    homes.emplace_back(found->pw_dir);
  }
  return homes;
}

// Example: "/a/b/" with tag "old" gives "/a/.b.old-" plus 16 hex digits; the leading dot hides it
// and the random suffix makes a clash unlikely.
std::string siblingPath(const std::string& path, const std::string& tag) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::uint64_t random = 0;
  (void)::getrandom(&random, sizeof random, 0);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random));
  std::string dir = parentOf(trimmed);
  if (dir != "/") dir += "/";
  return dir + "." + baseOf(trimmed) + "." + tag + "-" + suffix;
}

bool copyTree(const std::string& from, const std::string& to, std::string& error,
              const std::function<void()>& afterFirstFile) {
  // Both parents are opened before either is checked; each error names the full path whose parent
  // failed.
  Fd srcDir(::open(parentOf(from).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Fd dstDir(::open(parentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (srcDir.fd < 0) {
    error = describe(errno, from);
    return false;
  }
  if (dstDir.fd < 0) {
    error = describe(errno, to);
    return false;
  }
  bool firstFileDone = false;
  const std::string srcName = baseOf(from);
  const std::string dstName = baseOf(to);
  if (!copyEntry(srcDir.fd, srcName.c_str(), dstDir.fd, dstName.c_str(), from, to, error,
                 afterFirstFile, firstFileDone)) {
    // The partly made destination entry is removed through the same parent descriptor before
    // returning false.
    removeEntry(dstDir.fd, dstName.c_str());
    return false;
  }
  return true;
}

bool removeTree(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  Fd dir(::open(parentOf(trimmed).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A missing parent means there is nothing to remove, which counts as success.
  if (dir.fd < 0) return errno == ENOENT;
  // Success is judged afterwards by whether the path is gone, not by what removeEntry returned.
  removeEntry(dir.fd, baseOf(trimmed).c_str());
  struct stat st {};
  return ::lstat(trimmed.c_str(), &st) != 0 && errno == ENOENT;
}

// No flags uses plain rename; any flag calls renameat2 directly, with paths taken relative to the
// current folder.
int systemRename(const std::string& from, const std::string& to, unsigned flags) {
  if (flags == 0) return ::rename(from.c_str(), to.c_str());
  return static_cast<int>(
      ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags));
}

bool swapIntoPlace(const std::string& staging, const std::string& to, bool& replaced,
                   std::string& error, const RenameCall& rename) {
  replaced = false;
  struct stat st {};
  // lstat looks at the destination itself, so a link at `to` counts as existing and is swapped
  // rather than followed.
  if (::lstat(to.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = describe(errno, to);
      return false;
    }
    if (rename(staging, to, 0) != 0) {
      error = describe(errno, to);
      return false;
    }
    return true;
  }
  // RENAME_EXCHANGE swaps both names in one step, so `to` is never missing and the old entry is
  // left at `staging`.
  if (rename(staging, to, RENAME_EXCHANGE) == 0) {
    replaced = true;
    return true;
  }
  // EINVAL or ENOSYS means the file system or kernel lacks the exchange; any other error is
  // reported at once.
  if (errno != EINVAL && errno != ENOSYS) {
    error = describe(errno, to);
    return false;
  }
  // No atomic exchange here: move the old one aside, put the new one in, and put the old one
  // back if that fails. The old one ends up at `staging`.
  const std::string aside = siblingPath(to, "old");
  if (rename(to, aside, 0) != 0) {
    error = describe(errno, to);
    return false;
  }
  if (rename(staging, to, 0) != 0) {
    const int err = errno;
    (void)rename(aside, to, 0);
    error = describe(err, to);
    return false;
  }
  (void)rename(aside, staging, 0);
  replaced = true;
  return true;
}

}  // namespace shell
