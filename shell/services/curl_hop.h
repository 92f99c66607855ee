// What the HTTP service and the download share: the limits, and the setting up and reading of
// one libcurl transfer (one hop of an exchange; redirects are followed by our own code, each
// hop a transfer of its own).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/boundary/records.h"
#include "shell/services/http_rules.h"

namespace shell {

// The limits of every exchange. Production values are the defaults; tests use small ones.
struct HttpLimits {
  // Connecting (name resolution and TLS included) takes at most this long.
  std::chrono::milliseconds connectTimeout{60'000};
  // A transfer that sends and receives nothing for this long is abandoned (the platform's
  // timeout interval). Measured by IdleWatch, not by libcurl's low-speed check, whose
  // averaging window would stretch it by several seconds.
  std::chrono::milliseconds idleTimeout{60'000};
  // A whole http_request, redirects included, takes at most this long.
  std::chrono::milliseconds requestTimeout{300'000};
  // The largest response body http_request accepts (after content decoding).
  std::size_t maxResponseBody = std::size_t{64} << 20;
  // The largest file download_file writes.
  std::uint64_t maxDownloadBytes = std::uint64_t{1} << 30;
  // Connections open at once to one host, as the platform's URL session allows; further
  // requests wait for one of them.
  long maxConnectionsPerHost = 6;
  // Redirects followed per exchange; one more is a failure.
  int maxRedirects = 10;
  std::string userAgent = "Velmorant/" VELMORANT_VERSION;
  // The clock of the idle rule; tests give a manual one.
  std::function<std::chrono::steady_clock::time_point()> clock = [] {
    return std::chrono::steady_clock::now();
  };
};

// The idle rule of one hop: abandoned once nothing has been sent or received for the idle
// limit. The time runs from the start of the hop, so a server that accepts and never answers
// is idle from the start. A value; one per transfer, touched by the thread driving it.
class IdleWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  IdleWatch() = default;
  explicit IdleWatch(TimePoint start) : m_lastActivity(start) {}

  // Notes `movedSoFar` (the hop's bytes in both directions, which only grow) at `now`; true
  // when nothing has moved for `limit` or longer.
  bool idleFor(std::uint64_t movedSoFar, TimePoint now, std::chrono::milliseconds limit) {
    if (movedSoFar != m_moved) {
      m_moved = movedSoFar;
      m_lastActivity = now;
    }
    return now - m_lastActivity >= limit;
  }

  // When the hop turns idle unless something moves before.
  TimePoint deadline(std::chrono::milliseconds limit) const { return m_lastActivity + limit; }

 private:
  TimePoint m_lastActivity{};
  std::uint64_t m_moved = 0;
};

// The bytes a transfer has sent and received so far, heads included.
std::uint64_t bytesMoved(CURL* easy);

// How long a poll may wait before the idle rule must be checked again: until `deadline`,
// rounded up to whole milliseconds, at most `cap`, never negative.
int pollTimeoutMs(IdleWatch::TimePoint deadline, IdleWatch::TimePoint now, int cap);

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Runs libcurl's global set-up (once; libcurl's own set-up is thread-safe in this version) and
// logs once when its resolver can block (no asynchronous DNS).
void prepareCurl();

// Whether the method and the headers may be sent: the method and every header name are
// tokens and no value holds CR, LF or NUL.
bool isSendable(const std::string& method, const std::vector<core::HttpHeader>& headers);

// The hosts that never go through a proxy: those of the no_proxy / NO_PROXY variables and the
// loopback hosts.
std::string noProxyHosts();

// Sets every option of one hop on a fresh or reset handle, except the write function. The URL
// handle, the hop and the returned header list must outlive the transfer. `timeout` zero:
// no total limit.
CurlList configureHop(CURL* easy, const CheckedUrl& url, const HttpHop& hop,
                      const HttpLimits& limits, const std::string& noProxy,
                      std::chrono::milliseconds timeout);

// Runs one transfer on the calling thread, as curl_easy_perform does, but under the idle rule
// of `limits` (CURLE_OPERATION_TIMEDOUT once idle).
CURLcode performWithIdleLimit(CURL* easy, const HttpLimits& limits);

// The final response's headers in received order with the server's spelling, leaving out any
// whose name or value is not valid UTF-8.
std::vector<core::HttpHeader> receivedHeaders(CURL* easy);

// The final response's Location header, if any.
std::optional<std::string> locationHeader(CURL* easy);

// The response status of the finished transfer (0: none).
long responseStatus(CURL* easy);

}  // namespace shell
