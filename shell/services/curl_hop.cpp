/*
 * Sets up, runs and reads back single libcurl transfers, one per hop of an HTTP exchange.
 * configureHop sets a handle's options from a hop and the limits, and returns the header list
 * libcurl points into. performWithIdleLimit then drives the handle through a private multi handle,
 * so the idle rule can be checked between polls. responseStatus, receivedHeaders and
 * locationHeader read the finished transfer. The returned list, the URL handle and the hop's body
 * must stay alive until the transfer ends.
 */
#include "shell/services/curl_hop.h"

#include <cstdlib>
#include <mutex>

#include "core/boundary/utf8.h"
#include "shell/shell_log.h"

namespace shell {

namespace {

// `lowerName` must already be lower case; each stored name is lowered byte by byte with tolower,
// and names of another length are skipped without comparing.
bool hasHeader(const std::vector<core::HttpHeader>& headers, std::string_view lowerName) {
  for (const auto& h : headers) {
    if (h.name.size() != lowerName.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < lowerName.size() && same; ++i) {
      same = static_cast<char>(std::tolower(static_cast<unsigned char>(h.name[i]))) == lowerName[i];
    }
    if (same) return true;
  }
  return false;
}

// curl_slist_append returns the list's head, or null with the old list untouched; the pointer is
// released and the returned head adopted so the nodes are freed once, and on failure the list
// stays as it was.
bool append(CurlList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

constexpr long kReceiveBufferBytes = 128 * 1024;

// Methods whose request carries a body by definition: an empty one is sent as
// "Content-Length: 0" rather than left out, which some servers answer with 411.
bool expectsBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

void prepareCurl() {
  static std::once_flag once;
  // The once flag makes concurrent first callers wait until set-up has finished, so no handle is
  // made before curl_global_init has run.
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // A missing version record is treated like one without asynchronous DNS, so the warning is
    // logged then too.
    if (info == nullptr || (info->features & CURL_VERSION_ASYNCHDNS) == 0) {
      SHELL_LOG("libcurl has no asynchronous name resolver; a slow DNS lookup holds up every "
                "HTTP request");
    }
  });
}

bool isSendable(const std::string& method, const std::vector<core::HttpHeader>& headers) {
  if (!isHttpToken(method)) return false;
  for (const auto& h : headers) {
    if (!isHttpToken(h.name) || !isSafeHeaderValue(h.value)) return false;
  }
  return true;
}

std::string noProxyHosts() {
  std::string hosts = "localhost,127.0.0.0/8,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      hosts += ",";
      hosts += value;
      break;
    }
  }
  return hosts;
}

CurlList configureHop(CURL* easy, const CheckedUrl& url, const HttpHop& hop,
                      const HttpLimits& limits, const std::string& noProxy,
                      std::chrono::milliseconds timeout) {
  curl_easy_setopt(easy, CURLOPT_CURLU, url.handle.get());
  // With redirects left to our code and only http and https allowed, each hop reaches only the URL
  // handle it was given.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when transfers run
  // on several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  // Larger than libcurl's 16 KiB (the curl tool uses 100 KiB): a big body or download takes a
  // quarter of the reads and write calls.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  }
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl can decode
  curl_easy_setopt(easy, CURLOPT_USERAGENT, limits.userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

  // HEAD uses NOBODY so libcurl does not wait for a body; other methods choose body or GET framing
  // first, then CUSTOMREQUEST sets the verb actually sent.
  if (hop.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (!hop.body.empty() || expectsBody(hop.method)) {
      // libcurl does not copy the body: it stays in the hop for the transfer's life.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(hop.body.size()));
      // An empty body gets a literal "" rather than the vector's data, which may be null, so a
      // zero-length body is still sent.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                       hop.body.empty() ? "" : reinterpret_cast<const char*>(hop.body.data()));
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  CurlList list;
  for (const auto& h : hop.headers) {
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" removes it).
    append(list, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // libcurl's own additions that are not ours to send, unless the caller set them.
  if (!hasHeader(hop.headers, "expect")) append(list, "Expect:");
  if (!hasHeader(hop.headers, "content-type")) append(list, "Content-Type:");
  if (!hasHeader(hop.headers, "accept")) append(list, "Accept:");
  // libcurl keeps only the pointer, so the list is returned to the caller to outlive the transfer.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
  return list;
}

// Each counter only grows during a transfer, so the sum changes whenever a byte moves either way;
// IdleWatch compares successive sums.
std::uint64_t bytesMoved(CURL* easy) {
  curl_off_t received = 0;
  curl_off_t sent = 0;
  long head = 0;
  long request = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
  curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
  curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &head);
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request);
  return static_cast<std::uint64_t>(received) + static_cast<std::uint64_t>(sent) +
         static_cast<std::uint64_t>(head) + static_cast<std::uint64_t>(request);
}

// Rounding up keeps the poll from waking just before the deadline: 2.3 ms left gives 3, 5000 ms
// with a cap of 1000 gives 1000.
int pollTimeoutMs(IdleWatch::TimePoint deadline, IdleWatch::TimePoint now, int cap) {
  if (deadline <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return left >= cap ? cap : static_cast<int>(left);
}

CURLcode performWithIdleLimit(CURL* easy, const HttpLimits& limits) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_OUT_OF_MEMORY;
  }
  // The watch starts when the hop does, so a server that never sends anything counts as idle from
  // the start.
  IdleWatch idle(limits.clock());
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int left = 0;
    CURLMsg* msg = curl_multi_info_read(multi, &left);
    // Only this easy handle is on the multi, so a DONE message is its own and carries its result.
    if (msg != nullptr && msg->msg == CURLMSG_DONE) {
      result = msg->data.result;
      break;
    }
    const auto now = limits.clock();
    if (idle.idleFor(bytesMoved(easy), now, limits.idleTimeout)) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // The wait ends on socket activity or the idle deadline and lasts at most 1000 ms, so bytes
    // and clock are read again at least once a second.
    curl_multi_poll(multi, nullptr, 0, pollTimeoutMs(idle.deadline(limits.idleTimeout), now, 1000),
                    nullptr);
  }
  // The easy handle is taken off before the multi is cleaned up, leaving it usable for reading
  // results.
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return result;
}

std::vector<core::HttpHeader> receivedHeaders(CURL* easy) {
  std::vector<core::HttpHeader> headers;
  curl_header* prev = nullptr;
  // Request -1 walks only the last response's header fields, in received order.
  while (curl_header* h = curl_easy_nextheader(easy, CURLH_HEADER, -1, prev)) {
    prev = h;
    std::string name = h->name != nullptr ? h->name : "";
    std::string value = h->value != nullptr ? h->value : "";
    if (!core::is_valid_utf8(name) || !core::is_valid_utf8(value)) continue;
    headers.push_back({std::move(name), std::move(value)});
  }
  return headers;
}

std::optional<std::string> locationHeader(CURL* easy) {
  curl_header* h = nullptr;
  // Only the first Location (index 0) of the last response is read; any lookup failure counts as
  // no header.
  if (curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &h) != CURLHE_OK || h == nullptr ||
      h->value == nullptr) {
    return std::nullopt;
  }
  return std::string(h->value);
}

long responseStatus(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace shell
