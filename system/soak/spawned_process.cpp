/*
 * Starts a child program with posix_spawn, gives it the write end of a close-on-exec pipe at a
 * chosen descriptor, and reads that pipe back line by line against a deadline. start sets pid_ and
 * fd_, line fills buffer_ from fd_ and closes fd_ at end of file, and wait_end reaps the child and
 * sets pid_ to 0. signal and the destructor act only while pid_ is positive, so a reaped child is
 * never signalled again. The destructor kills a child not yet reaped and waits up to 30 seconds
 * for it before closing the pipe.
 */
#include "system/soak/spawned_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

extern char** environ;

namespace notes::real_soak {

bool SpawnedProcess::start(std::vector<std::string> args, int pipe_fd_in_child,
                           const std::string& log_path) {
  int fds[2];
  // Close-on-exec keeps the parent's read end out of the child; the dup2 action below makes the
  // copy the child inherits.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // A log that cannot be opened does not stop the start: the child then keeps the parent's
  // standard output and error.
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], pipe_fd_in_child);
  if (log >= 0) {
    // When the pipe is itself standard output, the log must not replace it, so only standard error
    // goes to the log.
    if (pipe_fd_in_child != STDOUT_FILENO) {
      posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // argv[0] is taken as a path as written; posix_spawn does not search PATH.
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The write end was closed above whether or not the spawn worked; without that, line would never
  // see end of file after the child exits.
  if (log >= 0) ::close(log);
  if (spawned != 0) {
    ::close(fds[0]);
    pid_ = 0;
    return false;
  }
  fd_ = fds[0];
  return true;
}

SpawnedProcess::~SpawnedProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    (void)wait_end(std::chrono::seconds(30));
  }
  if (fd_ >= 0) ::close(fd_);
}

// Lines already in buffer_ are served first, so they stay readable after the pipe has closed. A
// last piece without a newline is never returned.
std::optional<std::string> SpawnedProcess::line(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string out = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return out;
    }
    if (fd_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
    // EINTR leaves n negative, so the continue below polls again instead of giving up.
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    // End of file or a read error closes the pipe, and the loop then drains buffer_ or returns
    // nullopt.
    if (got <= 0) {
      ::close(fd_);
      fd_ = -1;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

void SpawnedProcess::signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

// Checks every 2 ms without blocking. A waitpid error gives nullopt at once, and pid_ keeps its
// value until the child is reaped.
std::optional<int> SpawnedProcess::wait_end(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = 0;
      return status;
    }
    if (r < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    ::usleep(2000);
  }
}

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace notes::real_soak
