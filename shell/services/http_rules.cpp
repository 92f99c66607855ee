/*
 * Implements the request rules on libcurl's URL API. checkUrl and checkRedirect each parse text
 * into an owned CURLU handle and pass it to judge, which reads the scheme, host and port and keeps
 * the handle only when the scheme rule passes. Header names are compared with an ASCII-only case
 * fold, so mergeHeaders and followRedirect treat "Content-Type" and "content-type" alike whatever
 * the locale. followRedirect builds the next hop from a copy, so the caller's hop is left as it
 * was.
 */
#include "shell/services/http_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace shell {

namespace {

// Only A to Z change; every other byte, non-ASCII ones included, passes through unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
  return out;
}

// A part of a parsed URL, or none when the parser has no such part.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  // An error code and a null value both mean the part is absent. A returned string is copied into
  // `out` and then freed with curl_free.
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Applies the scheme rule to a parsed URL handle.
UrlCheck judge(CurlUrl handle) {
  UrlCheck check;
  auto scheme = urlPart(handle.get(), CURLUPART_SCHEME);
  auto host = urlPart(handle.get(), CURLUPART_HOST);
  auto port = urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  // A missing scheme or an empty host keeps the verdict UrlCheck starts with, unparsable, and
  // drops the handle.
  if (!scheme || !host || host->empty()) return check;
  CheckedUrl url;
  url.scheme = lowered(*scheme);
  url.host = *host;
  if (port) url.port = std::strtol(port->c_str(), nullptr, 10);
  // Only the scheme's case is folded here; isLoopbackHost folds "localhost" itself.
  const bool allowed = url.scheme == "https" || (url.scheme == "http" && isLoopbackHost(url.host));
  if (!allowed) {
    check.verdict = UrlVerdict::refused;
    return check;
  }
  // The handle moves into the result only on success; on refusal it is destroyed when `handle`
  // leaves scope.
  url.handle = std::move(handle);
  check.verdict = UrlVerdict::ok;
  check.url = std::move(url);
  return check;
}

}  // namespace

bool isHttpToken(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  // Explicit ranges rather than the locale's character classes, so any non-ASCII byte fails.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

bool isSafeHeaderValue(std::string_view value) {
  // The view has an explicit length of 3 so that it holds the NUL; a plain literal would end
  // before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::vector<core::HttpHeader> mergeHeaders(const std::vector<core::HttpHeader>& headers) {
  std::vector<core::HttpHeader> merged;
  merged.reserve(headers.size());
  for (const auto& header : headers) {
    // Each header is matched against those merged so far. For example "Accept: a" then "accept: b"
    // gives one entry, "Accept: b", at the first position.
    auto same = std::find_if(merged.begin(), merged.end(), [&](const core::HttpHeader& h) {
      return equalsIgnoringCase(h.name, header.name);
    });
    if (same != merged.end()) {
      same->value = header.value;
    } else {
      merged.push_back(header);
    }
  }
  return merged;
}

bool isLoopbackHost(std::string_view host) {
  if (equalsIgnoringCase(host, "localhost")) return true;
  std::string text(host);
  // A bracketed host is an IPv6 literal; the brackets come off because inet_pton does not take
  // them.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  // Only a dotted IPv4 address parses, so a name such as "127.0.0.1.evil.com" is no loopback host.
  if (inet_pton(AF_INET, text.c_str(), &v4) != 1) return false;
  return (ntohl(v4.s_addr) >> 24) == 127;
}

UrlCheck checkUrl(std::string_view text) {
  CurlUrl handle(curl_url());
  if (!handle || text.empty()) return {};
  const std::string copy(text);
  // No guessing of a scheme and no default scheme: only absolute URLs are accepted.
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return {};
  }
  return judge(std::move(handle));
}

UrlCheck checkRedirect(const CheckedUrl& from, std::string_view location) {
  // The copy serves as the base for resolving `location`, so `from` keeps its own handle
  // unchanged.
  CurlUrl handle(curl_url_dup(from.handle.get()));
  if (!handle || location.empty()) return {};
  const std::string copy(location);
  // Setting a URL on a handle that holds one resolves a relative reference against it.
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return {};
  }
  return judge(std::move(handle));
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpHop followRedirect(const HttpHop& hop, long status, const CheckedUrl& from,
                       const CheckedUrl& to) {
  HttpHop next = hop;
  // GET and HEAD are never rewritten, and 307 and 308 never rewrite any method.
  const bool toGet = (status == 301 || status == 302 || status == 303) && hop.method != "GET" &&
                     hop.method != "HEAD";
  if (toGet) {
    next.method = "GET";
    next.body.clear();
    // The headers that described the dropped body go with it.
    std::erase_if(next.headers, [](const core::HttpHeader& h) {
      return equalsIgnoringCase(h.name, "content-type") ||
             equalsIgnoringCase(h.name, "content-length") ||
             equalsIgnoringCase(h.name, "content-encoding") ||
             equalsIgnoringCase(h.name, "content-language") ||
             equalsIgnoringCase(h.name, "content-location");
    });
  }
  // Ports already include scheme defaults, and host names compare without regard to ASCII case.
  const bool sameOrigin = from.scheme == to.scheme && equalsIgnoringCase(from.host, to.host) &&
                          from.port == to.port;
  if (!sameOrigin) {
    std::erase_if(next.headers, [](const core::HttpHeader& h) {
      return equalsIgnoringCase(h.name, "authorization");
    });
  }
  return next;
}

}  // namespace shell
