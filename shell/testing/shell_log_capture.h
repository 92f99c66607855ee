// ShellLogCapture: collects the shell's log lines while it lives. A handle; one at a time.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell_log.h"

namespace shell::testing {

class ShellLogCapture {
 public:
  ShellLogCapture() {
    m_previous = setShellLogSink([this](std::string_view line) {
      std::lock_guard lock(m_mutex);
      m_lines.emplace_back(line);
      m_added.notify_all();
    });
  }
  ~ShellLogCapture() { setShellLogSink(std::move(m_previous)); }
  ShellLogCapture(const ShellLogCapture&) = delete;
  ShellLogCapture& operator=(const ShellLogCapture&) = delete;

  // The whole lines, "[velmorant] FILE:LINE " prefix and newline included.
  std::vector<std::string> lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

  // The messages: each line without its prefix and newline.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      std::string_view m = line;
      const auto space = m.find(' ', m.find(' ') + 1);  // after "[velmorant] FILE:LINE"
      m.remove_prefix(space == std::string_view::npos ? m.size() : space + 1);
      if (m.ends_with('\n')) m.remove_suffix(1);
      out.emplace_back(m);
    }
    return out;
  }

  bool contains(std::string_view message) const {
    const auto all = messages();
    return std::find(all.begin(), all.end(), message) != all.end();
  }

  // Waits at most `bound` for a line with `message` from any thread; true when it came.
  bool waitFor(std::string_view message, std::chrono::milliseconds bound) {
    std::string ending(" ");
    ending.append(message).append("\n");
    std::unique_lock lock(m_mutex);
    return m_added.wait_for(lock, bound, [&] {
      return std::any_of(m_lines.begin(), m_lines.end(),
                         [&](const std::string& line) { return line.ends_with(ending); });
    });
  }

  // Where `message` first appears among the messages; -1 when it does not.
  long indexOf(std::string_view message) const {
    const auto all = messages();
    const auto it = std::find(all.begin(), all.end(), message);
    return it == all.end() ? -1 : static_cast<long>(it - all.begin());
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_added;
  std::vector<std::string> m_lines;  // guarded by m_mutex
  ShellLogSink m_previous;
};

}  // namespace shell::testing
