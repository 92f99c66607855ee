#include "core/boundary/crash_point.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace core {
namespace {

#ifdef VELMORANT_TEST_OVERRIDES

// Runs crash_point(point) in a child with VELMORANT_TEST_CRASH_AT=`wanted` and the running
// version `version`; true when the child was killed by SIGKILL.
bool killed_at(const char* wanted, const char* point, const char* version) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (wanted != nullptr) ::setenv("VELMORANT_TEST_CRASH_AT", wanted, 1);
    else ::unsetenv("VELMORANT_TEST_CRASH_AT");
    set_crash_point_version(version);
    crash_point(point);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(CrashPoint, KillsOnlyAtTheNamedPointAndVersion) {
  struct Case {
    const char* wanted;
    const char* point;
    const char* version;
    bool killed;
  };
  const Case cases[] = {
      {"health", "health", "0.1.0.37", true},
      {"health@0.1.0.38", "health", "0.1.0.38", true},
      {"health@0.1.0.38", "health", "0.1.0.37", false},
      {"health", "copy.before_swap", "0.1.0.37", false},
      {"copy.before_swap", "copy.before_swap", "", true},
      {nullptr, "health", "0.1.0.37", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(killed_at(c.wanted, c.point, c.version), c.killed)
        << (c.wanted ? c.wanted : "(unset)") << " at " << c.point;
  }
}

#else

TEST(CrashPoint, CompiledOutWithoutTestOverrides) {
  ::setenv("VELMORANT_TEST_CRASH_AT", "health", 1);
  crash_point("health");  // returns: the point does not exist in this build
  ::unsetenv("VELMORANT_TEST_CRASH_AT");
  SUCCEED();
}

#endif

}  // namespace
}  // namespace core
