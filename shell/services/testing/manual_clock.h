// A clock for the HTTP limits' idle rule that only the test moves. Read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "shell/services/curl_hop.h"

namespace shell::testing {

class ManualClock {
 public:
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_ms.load()));
  }
  void advance(std::chrono::milliseconds by) { m_ms += by.count(); }

  // Limits whose idle rule runs on this clock (which must outlive their users).
  HttpLimits limits(std::chrono::milliseconds idle) {
    HttpLimits limits;
    limits.idleTimeout = idle;
    limits.clock = [this] { return now(); };
    return limits;
  }

 private:
  std::atomic<std::int64_t> m_ms{1'000'000};
};

}  // namespace shell::testing
