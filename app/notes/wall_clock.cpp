/*
 * Provides the process-wide system wall clock and a test clock that adds the monotonic time
 * elapsed since a reference point to a stored time of day.
 */
#include "app/notes/wall_clock.h"

namespace notes {

namespace {
class SystemWallClock final : public WallClock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
};
}  // namespace

WallClock& system_wall_clock() {
  // Created on first call and never destroyed; every call returns the same object.
  static SystemWallClock* const clock = new SystemWallClock();
  return *clock;
}

std::chrono::system_clock::time_point FollowingWallClock::now() const {
  using std::chrono::system_clock;
  // Treats the monotonic count as nanoseconds. If start_ is 1000 and the monotonic clock now reads
  // 6000, the result is at_start_ plus 5000 ns.
  const auto elapsed = monotonic_.now().time_since_epoch().count() - start_.load();
  return system_clock::time_point(system_clock::duration(at_start_.load())) +
         std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(elapsed));
}

void FollowingWallClock::set(std::chrono::system_clock::time_point at) {
  // Not atomic as a pair; tests set it while nothing reads it.
  start_.store(monotonic_.now().time_since_epoch().count());
  at_start_.store(at.time_since_epoch().count());
}

}  // namespace notes
