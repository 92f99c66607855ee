// Who holds a lock on a file, as the kernel lists every lock in /proc/locks: the instance claim
// asks it before it keeps aside an entry at the lock file's path, so that a lock file that a
// running copy holds is never moved from under it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A file as /proc/locks names it: its device's major and minor numbers and its inode.
struct LockedFile {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long inode = 0;

  bool operator==(const LockedFile&) const = default;
};

// The file with this device and inode (as stat gives them).
LockedFile lockedFileOf(dev_t device, ino_t inode);

// The processes holding a lock of any kind (flock, POSIX, open file description) on `file`, in
// the order of `procLocks` (the text of /proc/locks); a waiter ("->") holds nothing. An
// open-file-description lock names no process: -1 stands for it.
std::vector<pid_t> lockHoldersIn(std::string_view procLocks, const LockedFile& file);

// The text of /proc/locks; nullopt when it cannot be read.
std::optional<std::string> readProcLocks();

// The account a process runs as ("root", or "uid <n>" for one without a name); empty when
// the process is gone.
std::string accountOfProcess(pid_t pid);

}  // namespace shell
