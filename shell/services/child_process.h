// Starting and waiting for processes, on posix_spawn and pidfds.
//
// Executables are named by absolute path only (never looked up along PATH); the child inherits
// the environment and standard input, output and error, gets every other descriptor closed,
// an empty signal mask and default signal actions (the shell ignores SIGPIPE).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

enum class ChildGrouping {
  ownSession,       // a new session (detached from our terminal and process group)
  ownProcessGroup,  // a new process group, so the group can be signalled as a whole
};

// Starts `path` with `args` (argv[0] is the path). Returns the pid, or -errno when the child
// could not be started (a missing or non-executable file included).
pid_t spawnChild(const std::string& path, const std::vector<std::string>& args,
                 ChildGrouping grouping);

// What waiting for a child of ours gave.
struct ChildOutcome {
  bool exited = false;  // false: still running at the deadline, then terminated and reaped
  int status = 0;       // exit status, or N for death by signal N
};

// Waits until the child `pid` (own process group) ends or `timeout` passes. A child still
// running then gets SIGTERM (its group), after `killGrace` SIGKILL, and is always reaped.
ChildOutcome waitForChild(pid_t pid, std::chrono::milliseconds timeout,
                          std::chrono::milliseconds killGrace);

// Returns once the process `pid` (any process, not only ours) no longer exists, or at once when
// we may not signal it: on a pidfd when the kernel has them, else testing it with kill(pid, 0)
// every `pollInterval`.
void waitForProcessGone(pid_t pid, std::chrono::milliseconds pollInterval);

}  // namespace shell
