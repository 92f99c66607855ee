// The lock files that a user cannot open for writing, as the instance claim meets them: one
// made read-only, and one of another account's (a restore from a backup, or a start by root,
// leaves it so). Shared by the claim's tests and the whole program's.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace shell::testing {

struct UnwritableLockFile {
  const char* name;
  bool needsRoot;  // only root can give a file to another account
  bool (*make)(const std::string& lock);
};

inline const UnwritableLockFile kUnwritableLockFiles[] = {
    {"read-only", false, [](const std::string& lock) { return ::chmod(lock.c_str(), 0400) == 0; }},
    {"another account's", true,
     [](const std::string& lock) {
       return ::chown(lock.c_str(), 65534, 65534) == 0 && ::chmod(lock.c_str(), 0644) == 0;
     }},
};

// Whether this process can make `c`; says so when it cannot (the row is skipped).
inline bool canMake(const UnwritableLockFile& c) {
  if (!c.needsRoot || ::geteuid() == 0) return true;
  std::cout << "row '" << c.name << "' skipped: only root can give a file to another account\n";
  return false;
}

}  // namespace shell::testing
