#include "shell/services/child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace shell {

namespace {

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits up to `ms` (negative: for ever) for the pidfd to become readable (the process ended).
bool pidfdReadable(int pidfd, long long ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int wait = -1;
    if (ms >= 0) {
      const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now())
                                 .count();
      wait = left <= 0 ? 0 : (left > INT32_MAX ? INT32_MAX : static_cast<int>(left));
    }
    pollfd p{pidfd, POLLIN, 0};
    const int n = ::poll(&p, 1, wait);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (n == 0 && ms >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// Waits for our child without a pidfd: polls waitpid, at most every 5 ms.
bool childEndedFallback(pid_t pid, long long ms, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

ChildOutcome outcomeOf(int status) {
  ChildOutcome outcome;
  outcome.exited = true;
  // A child killed by a signal has no exit status (WEXITSTATUS would read 0): it reports the
  // signal's number, as the platform's process object does.
  outcome.status = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
  return outcome;
}

}  // namespace

pid_t spawnChild(const std::string& path, const std::vector<std::string>& args,
                 ChildGrouping grouping) {
  if (path.empty() || path.front() != '/') return -ENOENT;
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (grouping == ChildGrouping::ownSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -err;
}

ChildOutcome waitForChild(pid_t pid, std::chrono::milliseconds timeout,
                          std::chrono::milliseconds killGrace) {
  const int pidfd = openPidfd(pid);
  auto ended = [&](std::chrono::milliseconds within, int* status) {
    if (pidfd >= 0) {
      if (!pidfdReadable(pidfd, within.count())) return false;
      *status = reap(pid);
      return true;
    }
    return childEndedFallback(pid, within.count(), status);
  };
  int status = 0;
  ChildOutcome outcome;
  if (ended(timeout, &status)) {
    outcome = outcomeOf(status);
  } else {
    ::kill(-pid, SIGTERM);
    if (!ended(killGrace, &status)) {
      ::kill(-pid, SIGKILL);
      if (pidfd >= 0) {
        pidfdReadable(pidfd, -1);
        reap(pid);
      } else {
        reap(pid);
      }
    }
    outcome = ChildOutcome{};
  }
  if (pidfd >= 0) ::close(pidfd);
  return outcome;
}

void waitForProcessGone(pid_t pid, std::chrono::milliseconds pollInterval) {
  // A process we may not signal (EPERM) counts as gone, as one that does not exist (ESRCH):
  // its pid may be a reused one of another user's long-lived process. A pidfd needs no
  // permission, so only a process that passes this test is waited on through one.
  if (::kill(pid, 0) != 0) return;
  const int pidfd = openPidfd(pid);
  if (pidfd >= 0) {
    pidfdReadable(pidfd, -1);
    ::close(pidfd);
    return;
  }
  while (::kill(pid, 0) == 0) std::this_thread::sleep_for(pollInterval);
}

}  // namespace shell
