// SpawnedProcess: a program the real-process soak starts, with a pipe from it that the soak
// reads line by line. A handle: a process still running when it goes is killed and waited for.
// One thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace notes::real_soak {

class SpawnedProcess {
 public:
  SpawnedProcess() = default;
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  // Starts `args` (the program's path first). The pipe's write end is `pipe_fd_in_child` in the
  // program (1: its standard output); its standard output (unless that) and standard error
  // are appended to `log_path`. False when it cannot start.
  bool start(std::vector<std::string> args, int pipe_fd_in_child, const std::string& log_path);

  // The next whole line, waiting at most until `deadline`; nullopt at the deadline or at the
  // pipe's end.
  std::optional<std::string> line(std::chrono::steady_clock::time_point deadline);

  void signal(int sig) const;

  // Waits for the end, at most `bound`; the wait status, nullopt when it did not end.
  std::optional<int> wait_end(std::chrono::milliseconds bound);

 private:
  pid_t pid_ = 0;  // 0 once waited for
  int fd_ = -1;    // the pipe's read end; -1 at its end
  std::string buffer_;
};

// "exit N" or "signal N" for a wait status.
std::string describe_status(int status);

}  // namespace notes::real_soak
