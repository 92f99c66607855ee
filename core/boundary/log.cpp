#include "core/boundary/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace core {
namespace {

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

// Guarded by log_mutex(). Heap-allocated and never destroyed: threads may still log while
// the process ends.
LogSink& current_sink() {
  static auto* sink = new LogSink();
  return *sink;
}

void write_stderr(std::string_view line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report it
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Hands one complete line to the sink, or to standard error, under the logger's lock.
void emit(std::string_view line) {
  std::lock_guard lock(log_mutex());
  if (current_sink()) {
    current_sink()(line);
  } else {
    write_stderr(line);
  }
}

}  // namespace

void log_line(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 13);
  line += "[velmorant] ";
  line += message;
  line += '\n';
  emit(line);
}

void log_raw_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  emit(line);
}

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(log_mutex());
  LogSink previous = std::move(current_sink());
  current_sink() = std::move(sink);
  return previous;
}

}  // namespace core
