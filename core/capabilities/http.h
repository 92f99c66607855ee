// HttpCapability: the core's only way to talk to the network. Every outcome is a response:
// a transport failure, an invalid URL, a lost exchange and a refused request all yield status 0
// with no headers and an empty body, and what that means is the caller's decision.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/boundary/callbacks.h"
#include "core/capabilities/capability.h"

namespace core {

class ResponseObservers;

enum class HttpMethod { Get, Post, Put, Delete, Patch };

// "GET", "POST", "PUT", "DELETE", "PATCH".
std::string_view method_text(HttpMethod method);

// A header as a (name, value) pair.
using HttpHeaderPair = std::pair<std::string, std::string>;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<HttpHeaderPair> headers;  // sent in this order
  Bytes body;                           // empty for none

  bool operator==(const HttpRequest&) const = default;
};

struct HttpResponse {
  // 0 with no headers and an empty body: no response arrived.
  std::uint16_t status = 0;
  std::vector<HttpHeaderPair> headers;  // in the order the shell delivered them
  Bytes body;

  bool operator==(const HttpResponse&) const = default;
};

class HttpCapability {
 public:
  virtual ~HttpCapability() = default;
  // 0: never yields an error.
  virtual CapabilityTask<HttpResponse> request(HttpRequest request) = 0;
};

// At the first poll: logs "http::request {method} {url}" (never the headers or the body) and
// starts the shell's asynchronous `http_request`; the task is suspended until the shell
// completes it. The completion may come synchronously inside `http_request`, from any other
// thread, or after the task is gone (it is then discarded); a completion the shell destroys
// unused counts as no response. Every response is shown to the observers, in registration
// order, before the task yields it.
//
// A request whose header name or value contains CR, LF or NUL never reaches the shell: it is
// answered as no response (status 0), so a value taken from a service can never add a header
// or split the request.
class FfiHttpCapability final : public HttpCapability {
 public:
  // `observers`: the list every response is shown to (the process-wide one by default).
  explicit FfiHttpCapability(std::shared_ptr<HttpCallback> callback);
  FfiHttpCapability(std::shared_ptr<HttpCallback> callback,
                    std::shared_ptr<ResponseObservers> observers);

  CapabilityTask<HttpResponse> request(HttpRequest request) override;

 private:
  std::shared_ptr<HttpCallback> callback_;
  std::shared_ptr<ResponseObservers> observers_;
};

}  // namespace core
