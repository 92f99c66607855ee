#include "shell/services/output_lines.h"

#include <unistd.h>

#include <cerrno>

namespace shell {

LineWriter standardOutputLines() {
  return [](std::string_view line) {
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  };
}

}  // namespace shell
