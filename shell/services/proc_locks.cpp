#include "shell/services/proc_locks.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace shell {

namespace {

// "fe:01:5678": hexadecimal major and minor, decimal inode.
std::optional<LockedFile> parseFile(const std::string& text) {
  const auto first = text.find(':');
  const auto second = text.find(':', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  const std::string major = text.substr(0, first);
  const std::string minor = text.substr(first + 1, second - first - 1);
  const std::string inode = text.substr(second + 1);
  if (major.empty() || minor.empty() || inode.empty()) return std::nullopt;
  char* end = nullptr;
  LockedFile file;
  file.major = static_cast<unsigned>(std::strtoul(major.c_str(), &end, 16));
  if (*end != '\0') return std::nullopt;
  file.minor = static_cast<unsigned>(std::strtoul(minor.c_str(), &end, 16));
  if (*end != '\0') return std::nullopt;
  file.inode = std::strtoul(inode.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return file;
}

}  // namespace

LockedFile lockedFileOf(dev_t device, ino_t inode) {
  return {::major(device), ::minor(device), static_cast<unsigned long>(inode)};
}

std::vector<pid_t> lockHoldersIn(std::string_view procLocks, const LockedFile& file) {
  std::vector<pid_t> holders;
  std::istringstream lines{std::string(procLocks)};
  for (std::string line; std::getline(lines, line);) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; a waiter has "->" after "1:".
    std::istringstream fields(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> where)) continue;
    if (kind != "FLOCK" && kind != "POSIX" && kind != "OFDLCK" && kind != "LEASE") continue;
    if (parseFile(where) == file) holders.push_back(static_cast<pid_t>(pid));
  }
  return holders;
}

std::optional<std::string> readProcLocks() {
  std::ifstream in("/proc/locks");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string accountOfProcess(pid_t pid) {
  struct stat st {};
  if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return {};
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(st.st_uid);
}

}  // namespace shell
