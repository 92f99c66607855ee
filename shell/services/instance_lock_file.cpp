#include "shell/services/instance_lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/services/file_tree.h"
#include "shell/services/owner_only.h"
#include "shell/services/proc_locks.h"

namespace shell {

namespace {

constexpr const char* kAgain = "then start Velmorant again";

struct Opened {
  int fd = -1;
  int err = 0;          // when fd < 0
  bool notPlain = false;  // opened, but not a plain file
};

Opened openPlain(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  int err = errno;
  if (fd < 0 && (err == EACCES || err == EROFS || err == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Missing, and the folder takes no new file: the first answer says why.
    if (fd < 0 && errno != ENOENT) err = errno;
  }
  if (fd < 0) return {-1, err, false};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {-1, 0, true};
  }
  // One of ours is owner-only; another account's is only read, and left as it is.
  if (st.st_uid == ::geteuid()) (void)ownAndTighten(fd, false, 0600);
  return {fd, 0, false};
}

// What the entry is, for messages.
std::string lockEntryKind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a link";
  if (!S_ISREG(st.st_mode)) return "not a plain file";
  char mode[8];
  std::snprintf(mode, sizeof mode, "0%03o", static_cast<unsigned>(st.st_mode & 0777));
  if (st.st_uid != ::geteuid()) {
    return "a file of uid " + std::to_string(st.st_uid) + ", mode " + mode;
  }
  return std::string("a file of yours that you cannot open, mode ") + mode;
}

// Whether the kernel's lock list names the locks of files in `folder`: it shows this
// process's own shared lock on the folder for a moment.
bool locksCanBeSeen(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool seen = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    if (const auto text = readProcLocks()) {
      const auto holders = lockHoldersIn(*text, lockedFileOf(st.st_dev, st.st_ino));
      seen = std::find(holders.begin(), holders.end(), ::getpid()) != holders.end();
    }
  }
  ::close(fd);  // drops the lock
  return seen;
}

std::string holderText(pid_t pid) {
  if (pid <= 0) return "a process that the system does not name";
  const std::string account = accountOfProcess(pid);
  return "process " + std::to_string(pid) + " of " +
         (account.empty() ? std::string("an account not known here") : account);
}

// Keeps the unusable entry at `path` aside when no process holds it; false with the result's
// error and remedy set when it stays.
bool keepStrayAside(const std::string& folder, const std::string& path, const struct stat& st,
                    InstanceLockFile& result) {
  const std::string what = "the lock file " + path + " is " + lockEntryKind(st);
  const std::string removeIt = "remove it (rm -r " + path + ", with sudo when it is another " +
                               "account's), " + kAgain;
  if (!locksCanBeSeen(folder)) {
    result.error = what + ", and whether a process holds it cannot be told here";
    result.remedy = "If no copy of Velmorant runs on " + folder + ", " + removeIt;
    return false;
  }
  const auto holders = lockHoldersIn(readProcLocks().value_or(""),
                                     lockedFileOf(st.st_dev, st.st_ino));
  if (!holders.empty()) {
    result.error = what + ", held by " + holderText(holders.front());
    result.remedy = "Quit that copy of Velmorant (or have whoever runs it quit it), " +
                    std::string(kAgain);
    return false;
  }
  const std::string aside = asideName(path, "stray");
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    result.error = what + ", and it cannot be kept aside: " + describe(errno, path);
    const std::string readOnly = readOnlyReason(folder);
    result.remedy = readOnly.empty() ? "Since no process holds it, " + removeIt
                                     : writableFolderRemedy(folder, readOnly);
    return false;
  }
  result.note =
      "a stray entry at " + path + " (" + lockEntryKind(st) + ") was kept aside as " + aside;
  return true;
}

}  // namespace

std::string readOnlyReason(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) {
    return "on a read-only file system";
  }
  if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "0%03o", static_cast<unsigned>(st.st_mode & 0777));
    return std::string("read-only (mode ") + mode + ")";
  }
  return {};
}

std::string writableFolderRemedy(const std::string& folder, const std::string& reason) {
  if (reason.starts_with("on a read-only file system")) {
    return "Set XDG_CONFIG_HOME to a folder on a writable file system, " + std::string(kAgain);
  }
  return "Make " + folder + " writable (chmod 700 " + folder + "), " + kAgain;
}

InstanceLockFile openInstanceLockFile(const std::string& folder, const std::string& path) {
  InstanceLockFile result;
  Opened opened = openPlain(path);
  if (opened.fd >= 0) {
    result.fd = opened.fd;
    return result;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Nothing there, and the folder takes no new file.
    const std::string readOnly = readOnlyReason(folder);
    result.error = "the lock file cannot be made" +
                   (readOnly.empty() ? std::string() : " in a folder that is " + readOnly) + ": " +
                   describe(opened.err, path);
    result.remedy = readOnly.empty()
                        ? "Make " + folder + " a folder of yours that you can write, " + kAgain
                        : writableFolderRemedy(folder, readOnly);
    return result;
  }
  const bool stray = opened.notPlain || opened.err == EACCES || opened.err == EPERM ||
                     opened.err == ELOOP || opened.err == EISDIR || opened.err == ENXIO;
  if (!stray) {
    result.error = "the lock file cannot be opened: " + describe(opened.err, path);
    result.remedy = "Check what is at " + path + " and remove it if no copy of Velmorant runs, " +
                    kAgain;
    return result;
  }
  if (!keepStrayAside(folder, path, st, result)) return result;
  opened = openPlain(path);
  if (opened.fd < 0) {
    result.error = "the lock file cannot be made after " + result.note + ": " +
                   (opened.notPlain ? "not a plain file: " + path : describe(opened.err, path));
    result.remedy = "Make " + folder + " a folder of yours that you can write, " + kAgain;
    result.note.clear();
    return result;
  }
  result.fd = opened.fd;
  return result;
}

}  // namespace shell
