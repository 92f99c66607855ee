#include "core/capabilities/http.h"

#include <algorithm>
#include <cassert>

#include "core/boundary/log.h"
#include "core/capabilities/response_observers.h"
#include "lib/async/oneshot.h"

namespace core {

namespace {

// CR and LF end a header line; NUL ends a C string in the transport. None may be sent.
bool header_text_is_safe(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool headers_are_safe(const std::vector<HttpHeaderPair>& headers) {
  return std::all_of(headers.begin(), headers.end(), [](const HttpHeaderPair& h) {
    return header_text_is_safe(h.first) && header_text_is_safe(h.second);
  });
}

// Starts the shell's exchange and returns the receiving end of its completion. The one-shot
// channel is the completion's shared state: the sending end lives in the completion the shell
// holds, so an answer from inside the call, from another thread, or after the awaiting task is
// gone are all safe. (A plain function: GCC 12 mishandles non-trivial temporaries built inside
// coroutine bodies.)
async::OneshotReceiver<HttpCallbackResponse> start_exchange(HttpCallback& callback,
                                                            std::string_view method,
                                                            HttpRequest request) {
  std::vector<HttpHeader> headers;
  headers.reserve(request.headers.size());
  for (auto& [name, value] : request.headers) {
    headers.push_back(HttpHeader{std::move(name), std::move(value)});
  }
  auto channel = async::oneshot<HttpCallbackResponse>();
  callback.http_request(std::string(method), std::move(request.url), std::move(headers),
                        std::move(request.body),
                        HttpCompletion([reply = std::move(channel.first)](
                                           HttpCallbackResponse response) mutable {
                          reply.send(std::move(response));
                        }));
  return std::move(channel.second);
}

HttpResponse from_boundary(HttpCallbackResponse raw) {
  HttpResponse response{raw.status, {}, std::move(raw.body)};
  response.headers.reserve(raw.headers.size());
  for (auto& h : raw.headers) response.headers.emplace_back(std::move(h.name), std::move(h.value));
  return response;
}

CapabilityTask<HttpResponse> request_task(std::shared_ptr<HttpCallback> callback,
                                          std::shared_ptr<ResponseObservers> observers,
                                          HttpRequest request) {
  const std::string_view method = method_text(request.method);
  log_line("http::request " + std::string(method) + " " + request.url);

  HttpCallbackResponse raw;  // no response, unless the shell delivers one
  if (headers_are_safe(request.headers)) {
    auto reply = start_exchange(*callback, method, std::move(request));
    auto got = co_await std::move(reply);
    if (got.ok()) raw = std::move(got).value();  // else the completion was dropped unused
  } else {
    log_line("http::request refused: a header contains CR, LF or NUL");
  }

  HttpResponse response = from_boundary(std::move(raw));
  observers->notify(response);
  co_return response;
}

}  // namespace

std::string_view method_text(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Delete:
      return "DELETE";
    case HttpMethod::Patch:
      return "PATCH";
  }
  assert(false && "not an HttpMethod");
  return "GET";
}

FfiHttpCapability::FfiHttpCapability(std::shared_ptr<HttpCallback> callback)
    : FfiHttpCapability(std::move(callback), response_observers()) {}

FfiHttpCapability::FfiHttpCapability(std::shared_ptr<HttpCallback> callback,
                                     std::shared_ptr<ResponseObservers> observers)
    : callback_(std::move(callback)), observers_(std::move(observers)) {}

CapabilityTask<HttpResponse> FfiHttpCapability::request(HttpRequest request) {
  return request_task(callback_, observers_, std::move(request));
}

}  // namespace core
