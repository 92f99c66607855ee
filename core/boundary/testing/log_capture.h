// LogCapture: collects the messages of log_line while it lives, for tests. A handle; only
// one should live at a time (it restores the sink it replaced when it goes).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/boundary/log.h"

namespace core {

class LogCapture {
 public:
  LogCapture() {
    previous_ = set_log_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { set_log_sink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages so far, without the "[velmorant] " prefix and the newline.
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      std::string_view m = line;
      if (m.starts_with(kPrefix)) m.remove_prefix(kPrefix.size());
      if (m.ends_with('\n')) m.remove_suffix(1);
      out.emplace_back(m);
    }
    return out;
  }

  // The complete lines as they would have been written.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  static constexpr std::string_view kPrefix = "[velmorant] ";

  mutable std::mutex mutex_;  // guards lines_
  std::vector<std::string> lines_;
  LogSink previous_;
};

}  // namespace core
