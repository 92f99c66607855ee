// Crash points: named places where a test build can make the process die as if it were
// killed there (SIGKILL to itself), to prove that an update survives a kill at every step.
//
// Compiled in only when the build defines VELMORANT_TEST_OVERRIDES; otherwise crash_point is
// an empty inline function. In a test build the environment variable VELMORANT_TEST_CRASH_AT
// names one point as "<point>" or "<point>@<version>": the process kills itself when it
// reaches that point and, with a version given, only when it runs that version (as told by
// set_crash_point_version). Both the core's updater and the shell's services call it.
#pragma once

#include <string>
#include <string_view>

namespace core {

#ifdef VELMORANT_TEST_OVERRIDES
void crash_point(std::string_view point);
void set_crash_point_version(std::string version_text);
#else
inline void crash_point(std::string_view) {}
inline void set_crash_point_version(std::string) {}
#endif

}  // namespace core
