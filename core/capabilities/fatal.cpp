#include "core/capabilities/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace core {

void fatal(std::string_view message) {
  // Straight to the file descriptor in one write: the log sink may be the thing that broke,
  // and the process is about to end without flushing anything else.
  std::string line = "[velmorant] fatal: ";
  line.append(message);
  line.push_back('\n');
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace core
