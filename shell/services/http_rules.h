// The request rules of the HTTP service, as plain functions over values: which requests may be
// sent at all, how the caller's header list becomes the header lines, which URLs may be
// reached (the scheme rule, checked for the first URL and for every redirect), and how a
// redirect changes the next request. No libcurl state lives here beyond parsed URL handles.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/boundary/records.h"

namespace shell {

// An RFC 9110 token: one or more of ALPHA, DIGIT and "!#$%&'*+-.^_`|~".
bool isHttpToken(std::string_view text);

// A header value we are willing to send: no CR, LF or NUL.
bool isSafeHeaderValue(std::string_view value);

// The caller's headers in list order, where a later header whose name equals an earlier one
// (ignoring ASCII case) replaces that one's value at the earlier position. The name keeps the
// first spelling. Assumes the headers were checked.
std::vector<core::HttpHeader> mergeHeaders(const std::vector<core::HttpHeader>& headers);

// Owns a libcurl URL handle.
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A URL that parsed and passed the scheme rule, with the parts the rules compare.
struct CheckedUrl {
  CurlUrl handle;
  std::string scheme;  // lower case: "https" or "http"
  std::string host;    // as parsed; IPv6 literals in brackets
  long port = 0;       // the explicit port, or the scheme's default
};

enum class UrlVerdict {
  ok,
  unparsable,  // not an absolute URL with a host
  refused,     // parsed, but neither https nor http to a loopback host
};

struct UrlCheck {
  UrlVerdict verdict = UrlVerdict::unparsable;
  std::optional<CheckedUrl> url;  // set when ok
};

// Whether `host` (as the URL parser gives it) is a loopback host: "localhost" (any case), an
// IPv4 address in 127.0.0.0/8, or the IPv6 address ::1.
bool isLoopbackHost(std::string_view host);

// Parses an absolute URL and applies the scheme rule: https anywhere, http only to a loopback
// host, nothing else.
UrlCheck checkUrl(std::string_view text);

// Resolves a Location value against the URL it came from and applies the scheme rule.
UrlCheck checkRedirect(const CheckedUrl& from, std::string_view location);

// One hop of an exchange: what is sent.
struct HttpHop {
  std::string method;
  std::vector<core::HttpHeader> headers;  // merged, checked
  core::Bytes body;
};

// Whether `status` asks the client to follow the Location header.
bool isRedirectStatus(long status);

// The request that follows a redirect answered with `status` from `from` to `to`: 301, 302 and
// 303 turn a method other than GET and HEAD into GET without a body; 307 and 308 keep method
// and body. The "authorization" header is dropped when the scheme, host or port changes.
HttpHop followRedirect(const HttpHop& hop, long status, const CheckedUrl& from,
                       const CheckedUrl& to);

}  // namespace shell
