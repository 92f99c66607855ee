// Collects the responses of http_request calls, each under the index of its request, and lets
// a test wait for them with a bound. Counts how often each completion ran.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "core/boundary/http_completion.h"

namespace shell::testing {

class ResponseCollector {
 public:
  core::HttpCompletion completion(int index) {
    return core::HttpCompletion([this, index](core::HttpCallbackResponse response) {
      std::lock_guard lock(m_mutex);
      m_responses[index] = std::move(response);
      ++m_calls[index];
      m_changed.notify_all();
    });
  }

  // Waits up to `bound` for `count` distinct responses; false on time-out.
  bool waitFor(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] { return m_responses.size() >= count; });
  }

  core::HttpCallbackResponse response(int index) {
    std::lock_guard lock(m_mutex);
    return m_responses.at(index);
  }
  int calls(int index) {
    std::lock_guard lock(m_mutex);
    return m_calls[index];
  }
  std::size_t size() {
    std::lock_guard lock(m_mutex);
    return m_responses.size();
  }

 private:
  std::mutex m_mutex;  // guards the maps
  std::condition_variable m_changed;
  std::map<int, core::HttpCallbackResponse> m_responses;
  std::map<int, int> m_calls;
};

}  // namespace shell::testing
