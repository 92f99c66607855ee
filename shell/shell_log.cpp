/*
 * Builds each log line in full and sends it, under one process-wide mutex, either to a replaceable
 * sink or to standard error. Building the text happens outside the lock, which guards only the
 * choice of sink and the output.
 */
#include "shell/shell_log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace shell {
namespace {

std::mutex& logMutex() {
  static auto* mutex = new std::mutex;  // never destroyed: detached threads may log at exit
  return *mutex;
}

// Guarded by logMutex(): where lines go; empty means standard error.
ShellLogSink& currentSink() {
  static auto* sink = new ShellLogSink;
  return *sink;
}

// Loops over partial writes and retries after EINTR; any other error drops the rest of the line
// without reporting it.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// With no slash the whole path is the name; a trailing slash leaves an empty name.
std::string_view fileNameOf(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void logLine(std::string_view file, int line, std::string_view message) {
  std::string text;
  const std::string lineNumber = std::to_string(line);
  const std::string_view name = fileNameOf(file);
  // 12 is the length of "[velmorant] "; the reserve makes the text one allocation.
  text.reserve(12 + name.size() + 1 + lineNumber.size() + 1 + message.size() + 1);
  text.append("[velmorant] ").append(name).append(":").append(lineNumber).append(" ");
  text.append(message).append("\n");

  // The same lock covers setShellLogSink, so a sink is never replaced while a line is being
  // written to it.
  std::lock_guard lock(logMutex());
  if (currentSink()) {
    currentSink()(text);
  } else {
    writeAll(STDERR_FILENO, text);
  }
}

ShellLogSink setShellLogSink(ShellLogSink sink) {
  std::lock_guard lock(logMutex());
  return std::exchange(currentSink(), std::move(sink));
}

}  // namespace shell
