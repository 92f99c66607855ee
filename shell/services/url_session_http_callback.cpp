#include "shell/services/url_session_http_callback.h"

#include <pthread.h>

#include <algorithm>
#include <map>
#include <utility>

namespace shell {

namespace {

// One request across its hops. Owned by the queue, then by the worker.
struct Exchange {
  std::string url;
  HttpHop hop;
  core::HttpCompletion done;

  std::optional<CheckedUrl> current;  // the URL of the hop in flight
  IdleWatch idle;                     // of the hop in flight
  CurlEasy easy;
  CurlList headerList;
  core::Bytes received;
  bool overflowed = false;
  std::size_t maxBody = 0;
  int redirects = 0;
  std::chrono::steady_clock::time_point deadline;
};

core::HttpCallbackResponse noResponse() { return {}; }

// At most this much is reserved on the server's word (a Content-Length it may not keep);
// beyond it the buffer grows as the bytes arrive.
constexpr std::size_t kLargestReservation = std::size_t{16} << 20;

// Appends a piece of the body. The first piece reserves the announced length (within the
// cap), so a body of known length is received without regrowing and copying the buffer.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  core::Bytes& body = exchange->received;
  if (body.size() + n > exchange->maxBody) {
    exchange->overflowed = true;
    return 0;  // aborts the transfer
  }
  if (body.empty()) {
    curl_off_t announced = -1;
    curl_easy_getinfo(exchange->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) {
      body.reserve(
          std::min({static_cast<std::size_t>(announced), exchange->maxBody, kLargestReservation}));
    }
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  body.insert(body.end(), bytes, bytes + n);
  return n;
}

}  // namespace

// The worker thread and the multi handle. Everything but the queue is touched by the worker
// thread only.
class URLSessionHttpCallback::Worker {
 public:
  explicit Worker(HttpLimits limits) : m_limits(std::move(limits)), m_noProxy(noProxyHosts()) {
    prepareCurl();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, m_limits.maxConnectionsPerHost);
    m_thread = std::thread([this] { run(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    curl_multi_wakeup(m_multi);
    m_thread.join();
    curl_multi_cleanup(m_multi);
  }

  void enqueue(std::unique_ptr<Exchange> exchange) {
    {
      std::lock_guard lock(m_mutex);
      m_incoming.push_back(std::move(exchange));
    }
    curl_multi_wakeup(m_multi);
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "velmorant-http");
    std::vector<std::unique_ptr<Exchange>> batch;
    for (;;) {
      bool stopping = false;
      {
        std::lock_guard lock(m_mutex);
        batch.swap(m_incoming);
        stopping = m_stopping;
      }
      if (stopping) break;
      for (auto& exchange : batch) start(std::move(exchange));
      batch.clear();

      int running = 0;
      curl_multi_perform(m_multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg == CURLMSG_DONE) hopEnded(msg->easy_handle, msg->data.result);
      }
      const int waitMs = abandonIdle(m_limits.clock());
      finishEnded();
      curl_multi_poll(m_multi, nullptr, 0, waitMs, nullptr);
    }
    // Shutting down: every exchange still here ends without a response.
    for (auto& [easy, exchange] : m_active) {
      curl_multi_remove_handle(m_multi, easy);
      m_ended.push_back({std::move(exchange), noResponse()});
    }
    m_active.clear();
    {
      std::lock_guard lock(m_mutex);
      for (auto& exchange : m_incoming) batch.push_back(std::move(exchange));
      m_incoming.clear();
    }
    for (auto& exchange : batch) m_ended.push_back({std::move(exchange), noResponse()});
    finishEnded();
  }

  // Checks a new exchange and starts its first hop, or ends it at once.
  void start(std::unique_ptr<Exchange> exchange) {
    if (!isSendable(exchange->hop.method, exchange->hop.headers)) {
      return end(std::move(exchange), noResponse());
    }
    exchange->hop.headers = mergeHeaders(exchange->hop.headers);
    UrlCheck check = checkUrl(exchange->url);
    if (check.verdict != UrlVerdict::ok) return end(std::move(exchange), noResponse());
    exchange->current = std::move(check.url);
    exchange->maxBody = m_limits.maxResponseBody;
    exchange->deadline = std::chrono::steady_clock::now() + m_limits.requestTimeout;
    startHop(std::move(exchange));
  }

  void startHop(std::unique_ptr<Exchange> exchange) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        exchange->deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return end(std::move(exchange), noResponse());
    if (!exchange->easy) {
      exchange->easy = takeEasy();
      if (!exchange->easy) return end(std::move(exchange), noResponse());
    }
    CURL* easy = exchange->easy.get();
    exchange->received.clear();
    exchange->overflowed = false;
    exchange->headerList =
        configureHop(easy, *exchange->current, exchange->hop, m_limits, m_noProxy, remaining);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange.get());
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
      return end(std::move(exchange), noResponse());
    }
    exchange->idle = IdleWatch(m_limits.clock());
    m_active.emplace(easy, std::move(exchange));
  }

  void hopEnded(CURL* easy, CURLcode result) {
    auto it = m_active.find(easy);
    if (it == m_active.end()) return;
    std::unique_ptr<Exchange> exchange = std::move(it->second);
    m_active.erase(it);
    curl_multi_remove_handle(m_multi, easy);

    if (result != CURLE_OK || exchange->overflowed) return end(std::move(exchange), noResponse());
    const long status = responseStatus(easy);
    if (status <= 0 || status > 65535) return end(std::move(exchange), noResponse());
    if (isRedirectStatus(status)) {
      if (auto location = locationHeader(easy)) {
        if (++exchange->redirects > m_limits.maxRedirects) {
          return end(std::move(exchange), noResponse());
        }
        UrlCheck next = checkRedirect(*exchange->current, *location);
        if (next.verdict != UrlVerdict::ok) return end(std::move(exchange), noResponse());
        exchange->hop = followRedirect(exchange->hop, status, *exchange->current, *next.url);
        exchange->current = std::move(next.url);
        curl_easy_reset(easy);
        return startHop(std::move(exchange));
      }
    }
    core::HttpCallbackResponse response;
    response.status = static_cast<std::uint16_t>(status);
    response.headers = receivedHeaders(easy);
    response.body = std::move(exchange->received);
    end(std::move(exchange), std::move(response));
  }

  // Ends every hop that has been idle for the limit, and answers how long the next poll may
  // wait before the idle rule needs looking at again.
  int abandonIdle(IdleWatch::TimePoint now) {
    constexpr int kLongestPollMs = 1000;
    int waitMs = kLongestPollMs;
    for (auto it = m_active.begin(); it != m_active.end();) {
      Exchange& exchange = *it->second;
      if (exchange.idle.idleFor(bytesMoved(it->first), now, m_limits.idleTimeout)) {
        curl_multi_remove_handle(m_multi, it->first);
        std::unique_ptr<Exchange> idle = std::move(it->second);
        it = m_active.erase(it);
        end(std::move(idle), noResponse());
        continue;
      }
      waitMs = std::min(
          waitMs, pollTimeoutMs(exchange.idle.deadline(m_limits.idleTimeout), now, kLongestPollMs));
      ++it;
    }
    return waitMs;
  }

  void end(std::unique_ptr<Exchange> exchange, core::HttpCallbackResponse response) {
    m_ended.push_back({std::move(exchange), std::move(response)});
  }

  // Calls the completions of the exchanges that ended, and keeps their handles for reuse.
  void finishEnded() {
    auto ended = std::move(m_ended);
    m_ended.clear();
    for (auto& [exchange, response] : ended) {
      core::HttpCompletion done = std::move(exchange->done);
      if (exchange->easy) giveBackEasy(std::move(exchange->easy));
      exchange.reset();
      done(std::move(response));
    }
  }

  CurlEasy takeEasy() {
    if (!m_idle.empty()) {
      CurlEasy easy = std::move(m_idle.back());
      m_idle.pop_back();
      return easy;
    }
    return CurlEasy(curl_easy_init());
  }

  void giveBackEasy(CurlEasy easy) {
    constexpr std::size_t kKeptIdle = 16;
    if (m_idle.size() >= kKeptIdle) return;
    curl_easy_reset(easy.get());
    m_idle.push_back(std::move(easy));
  }

  const HttpLimits m_limits;
  const std::string m_noProxy;
  CURLM* m_multi = nullptr;

  std::mutex m_mutex;  // guards m_incoming and m_stopping; never held while libcurl or a
                       // completion runs
  std::vector<std::unique_ptr<Exchange>> m_incoming;
  bool m_stopping = false;

  // Worker thread only.
  std::map<CURL*, std::unique_ptr<Exchange>> m_active;
  std::vector<std::pair<std::unique_ptr<Exchange>, core::HttpCallbackResponse>> m_ended;
  std::vector<CurlEasy> m_idle;

  std::thread m_thread;  // last: started once everything above is ready
};

URLSessionHttpCallback::URLSessionHttpCallback(HttpLimits limits) : m_limits(std::move(limits)) {}

URLSessionHttpCallback::~URLSessionHttpCallback() = default;

URLSessionHttpCallback::Worker& URLSessionHttpCallback::worker() {
  std::call_once(m_workerStarted, [this] { m_worker = std::make_unique<Worker>(m_limits); });
  return *m_worker;
}

void URLSessionHttpCallback::http_request(std::string method, std::string url,
                                          std::vector<core::HttpHeader> headers, core::Bytes body,
                                          core::HttpCompletion done) {
  auto exchange = std::make_unique<Exchange>();
  exchange->url = std::move(url);
  exchange->hop = HttpHop{std::move(method), std::move(headers), std::move(body)};
  exchange->done = std::move(done);
  worker().enqueue(std::move(exchange));
}

}  // namespace shell
