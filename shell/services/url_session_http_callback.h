// URLSessionHttpCallback: the HTTP service, on libcurl's multi interface.
//
// One worker thread, "velmorant-http", owned by this object and started by the first request
// (a process that never asks, such as a boot-mode run, never starts it), drives every exchange
// with curl_multi_poll. http_request only queues the request under a small lock and wakes the
// worker, so it never waits on the network (its callers are the UI loop holding the
// application lock, and runtime workers). A hop that sends and receives nothing for the idle
// limit ends with status 0. Each completion is called exactly once, from the
// worker, outside any lock; exchanges still running when the object is destroyed complete with
// status 0.
//
// The request rules (http_rules.h): a method and header names that are tokens, values without
// CR, LF or NUL, and only https URLs or http to a loopback host, for the first URL and every
// redirect (followed here, not by libcurl). Anything refused is status 0 with no traffic.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/boundary/callbacks.h"
#include "shell/services/curl_hop.h"

namespace shell {

class URLSessionHttpCallback final : public core::HttpCallback {
 public:
  explicit URLSessionHttpCallback(HttpLimits limits = {});
  ~URLSessionHttpCallback() override;
  URLSessionHttpCallback(const URLSessionHttpCallback&) = delete;
  URLSessionHttpCallback& operator=(const URLSessionHttpCallback&) = delete;

  // Asynchronous; any thread.
  void http_request(std::string method, std::string url, std::vector<core::HttpHeader> headers,
                    core::Bytes body, core::HttpCompletion done) override;

 private:
  class Worker;

  Worker& worker();  // starts it on first use

  const HttpLimits m_limits;
  std::once_flag m_workerStarted;
  std::unique_ptr<Worker> m_worker;  // set once, under m_workerStarted
};

}  // namespace shell
