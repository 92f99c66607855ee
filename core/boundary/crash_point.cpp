#include "core/boundary/crash_point.h"

#ifdef VELMORANT_TEST_OVERRIDES

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace core {
namespace {

std::mutex& version_mutex() {
  static std::mutex m;
  return m;
}

// Guarded by version_mutex(); never destroyed (threads may reach a point while the process
// ends).
std::string& running_version() {
  static auto* v = new std::string();
  return *v;
}

}  // namespace

void set_crash_point_version(std::string version_text) {
  std::lock_guard lock(version_mutex());
  running_version() = std::move(version_text);
}

void crash_point(std::string_view point) {
  const char* wanted = std::getenv("VELMORANT_TEST_CRASH_AT");
  if (wanted == nullptr) return;
  std::string_view spec(wanted);
  std::string_view version;
  if (const auto at = spec.find('@'); at != std::string_view::npos) {
    version = spec.substr(at + 1);
    spec = spec.substr(0, at);
  }
  if (spec != point) return;
  if (!version.empty()) {
    std::lock_guard lock(version_mutex());
    if (running_version() != version) return;
  }
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);  // not reached
}

}  // namespace core

#endif
