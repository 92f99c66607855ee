// WallClock: where the notes engine reads the time of day for a record's edit time. The
// monotonic time (the recent-edit window, the timers) comes from an async::Clock instead.
#pragma once

#include <atomic>
#include <chrono>

#include "lib/async/clock.h"

namespace notes {

// Implementations are thread-safe.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

// The system's clock.
WallClock& system_wall_clock();

// For tests: a fixed offset from a monotonic clock (a ManualClock), so both move together when
// the test advances time; the offset may put it before 1970.
class FollowingWallClock final : public WallClock {
 public:
  FollowingWallClock(async::Clock& monotonic, std::chrono::system_clock::time_point at_start)
      : monotonic_(monotonic),
        start_(monotonic.now().time_since_epoch().count()),
        at_start_(at_start.time_since_epoch().count()) {}
  std::chrono::system_clock::time_point now() const override;
  // Moves the time of day to `at` from the monotonic clock's current time on.
  void set(std::chrono::system_clock::time_point at);

 private:
  async::Clock& monotonic_;
  std::atomic<async::Instant::rep> start_;
  std::atomic<std::chrono::system_clock::rep> at_start_;
};

}  // namespace notes
