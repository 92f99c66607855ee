#include "shell/services/owner_only.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "shell/services/file_tree.h"

namespace shell {

namespace {

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & 0777));
  return text;
}

std::string errorText(int err) { return std::strerror(err); }

// What a folder that is not usable is, or empty when it is usable (tightened when wider).
std::string folderFault(int fd, FolderUse use) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errorText(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != ::geteuid()) {
    return "another account's folder (owner uid " + std::to_string(st.st_uid) + ")";
  }
  if (use == FolderUse::write) {
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
      return "read-only (mode " + octal(st.st_mode) + ")";
    }
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) {
      return "read-only (on a read-only file system)";
    }
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    return "its mode " + octal(st.st_mode) + " cannot be made 0700: " + errorText(errno);
  }
  return {};
}

std::string linkTarget(const std::string& path) {
  std::vector<char> buffer(4096);
  const ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
  return got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : std::string("?");
}

}  // namespace

SwappableFolder swappableFolderOn(const std::string& real) {
  const uid_t me = ::geteuid();
  for (std::string folder = parentOf(real);; folder = parentOf(folder)) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
      return {folder, "it cannot be checked: " + errorText(errno)};
    }
    if (st.st_uid != 0 && st.st_uid != me) {
      return {folder, "another account's (uid " + std::to_string(st.st_uid) + ")"};
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
      return {folder, "mode " + octal(st.st_mode) + ", not sticky"};
    }
    const std::string up = parentOf(folder);
    if (up == folder) return {};
  }
}

int makeFolders(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : EEXIST;
  if (errno != ENOENT) return errno;
  const std::string parent = parentOf(path);
  if (parent != path) {
    if (const int err = makeFolders(parent); err != 0) return err;
  }
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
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

bool secureFolder(const std::string& dir, FolderUse use, std::string& why, std::string* real) {
  struct stat st {};
  const bool linked = ::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  const std::string what =
      linked ? dir + ": a link to " + linkTarget(dir) + ", which is " : dir + ": ";
  if (const int err = makeFolders(dir); err != 0) {
    why = what + (err == EEXIST ? std::string("not a folder")
                                 : "missing, and it cannot be made: " + errorText(err));
    return false;
  }
  // Follows a link: the folder it points to is what is checked and used.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = what + (errno == ENOENT ? std::string("missing") : errorText(errno));
    return false;
  }
  const std::string fault = folderFault(fd, use);
  ::close(fd);
  if (!fault.empty()) {
    why = what + fault;
    return false;
  }
  if (real == nullptr && !linked) return true;
  char* resolved = ::realpath(dir.c_str(), nullptr);
  if (resolved == nullptr) {
    why = what + errorText(errno);
    return false;
  }
  const std::string path = resolved;
  ::free(resolved);
  // The folder is opened again by its path after this check: where another account can swap
  // a folder on the target's path, what is opened may not be what was checked.
  if (linked) {
    if (const SwappableFolder swappable = swappableFolderOn(path); !swappable.folder.empty()) {
      why = what + "below " + swappable.folder + ", which another account can change (" +
            swappable.why + ")";
      return false;
    }
  }
  if (real != nullptr) *real = path;
  return true;
}

std::string asideName(const std::string& path, const char* why) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  return path + "." + why + "-" + stamp;
}

}  // namespace shell
