// A small process for the wait_for_pid_exit benchmark: waits for the end of standard input,
// writes CLOCK_MONOTONIC in nanoseconds (8 bytes, host order) to standard output, and exits at
// once. Being exec'ed rather than forked, its exit has almost no address space to tear down,
// so the stamp is close to the moment the kernel counts it gone.
#include <time.h>
#include <unistd.h>

#include <cstdint>

int main() {
  char byte = 0;
  while (::read(0, &byte, 1) > 0) {
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  (void)!::write(1, &ns, sizeof ns);
  ::_exit(0);
}
