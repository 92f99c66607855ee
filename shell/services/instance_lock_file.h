// The instance claim's lock file, "instance.lock" in the configuration folder: opened for
// writing when this user may, else for reading (flock needs no more), made 0600 when missing.
//
// An entry at its path that cannot be used as the lock file (a folder, a link, a file another
// account keeps to itself, as a start under sudo leaves) is kept aside, as a stray entry at the
// socket's path is, but only when no process holds a lock on it: the kernel's lock list
// (/proc/locks) is asked, and only where it shows this process's own lock on the folder, so
// that a list that names files otherwise (some file systems do) never passes for "no holder".
// One held by a process is left alone and named, with that process's account.
#pragma once

#include <string>

namespace shell {

struct InstanceLockFile {
  int fd = -1;          // the open lock file, close-on-exec; -1 when none could be had
  std::string note;     // with a descriptor: what was kept aside, or empty
  std::string error;    // without one: why, with the path
  std::string remedy;   // without one: what the user can do, ending "then start Velmorant again"
};

// Opens the lock file at `path` in `folder` (a folder of this user's).
InstanceLockFile openInstanceLockFile(const std::string& folder, const std::string& path);

// What makes `folder` read-only ("read-only (mode 0500)", "on a read-only file system"), or
// empty when this user may write it as its owner.
std::string readOnlyReason(const std::string& folder);

// What the user can do about a folder that is read-only for the reason given.
std::string writableFolderRemedy(const std::string& folder, const std::string& reason);

}  // namespace shell
