/*
 * Runs the libcurl-backed HTTP service against loopback servers: raw socket servers that record
 * the request bytes or script the reply byte for byte, and an httplib server for ordinary routes.
 * Most tests go through exchange(), which queues one request and blocks until its completion, then
 * checks that the completion ran once. The idle-limit tests instead give the service a ManualClock
 * and use turnWorker() to force whole worker loop turns, so each clock advance is observed at a
 * known point. A refused request compares equal to a default-constructed response, which is how
 * status 0 with no headers or body is checked throughout.
 */
#include "shell/services/url_session_http_callback.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "shell/services/testing/helpers.h"
#include "shell/services/testing/loopback_server.h"
#include "shell/services/testing/manual_clock.h"
#include "shell/services/testing/response_collector.h"

namespace shell {
namespace {

using testing::bytes;
using testing::LoopbackHttpServer;
using testing::ManualClock;
using testing::RawServer;
using testing::ResponseCollector;

std::string text(const core::Bytes& b) { return std::string(b.begin(), b.end()); }

// Sends one request and waits for its answer.
core::HttpCallbackResponse exchange(URLSessionHttpCallback& http, std::string method,
                                    std::string url, std::vector<core::HttpHeader> headers = {},
                                    core::Bytes body = {}) {
  // Kept until the process ends: a test that fails by time-out must not leave the service a
  // dangling completion.
  static auto* keep = new std::vector<std::unique_ptr<ResponseCollector>>;
  // Each call gets a collector of its own and uses only slot 0, so waitFor(1) and calls(0) check
  // that this one request finished exactly once.
  keep->push_back(std::make_unique<ResponseCollector>());
  ResponseCollector& collector = *keep->back();
  http.http_request(std::move(method), std::move(url), std::move(headers), std::move(body),
                    collector.completion(0));
  EXPECT_TRUE(collector.waitFor(1));
  EXPECT_EQ(collector.calls(0), 1);
  // On a time-out the EXPECTs above have already failed; the empty response returned here only
  // lets the test go on.
  return collector.size() == 1 ? collector.response(0) : core::HttpCallbackResponse{};
}

// A raw server that records the request it got and answers with `answer`.
struct Recording {
  // The handler writes request and the test reads it through seen(), both under this mutex.
  std::mutex mutex;
  std::string request;  // guarded by mutex
  std::string seen() {
    std::lock_guard lock(mutex);
    return request;
  }
};

// answer is captured by value because the handler runs after this function returns; recording is
// captured by reference, so it must outlive the server, as it does when declared before it.
RawServer::Handler answerWith(Recording& recording, std::string answer) {
  return [&recording, answer](int fd, const std::string& request) {
    {
      std::lock_guard lock(recording.mutex);
      recording.request = request;
    }
    RawServer::sendAll(fd, answer);
  };
}

// Content-Length 0 with Connection: close lets the client treat the response as complete without
// waiting for more bytes.
const char* kOkEmpty = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A 404 is an ordinary response, not status 0. The expected list keeps the server's order, its
// name casing and both X-Zeta lines, and has no X-Bad entry, so that header is left out while the
// rest still arrive.
TEST(UrlSessionHttp, AnErrorStatusComesBackWithItsHeadersInOrderAndItsBody) {
  Recording rec;
  RawServer server(answerWith(rec,
                              "HTTP/1.1 404 Not Found\r\n"
                              "X-Zeta: 1\r\n"
                              "content-TYPE: text/plain\r\n"
                              "X-Bad: \xff\xfe\r\n"
                              "X-Alpha: two words\r\n"
                              "X-Zeta: 3\r\n"
                              "Content-Length: 5\r\n"
                              "Connection: close\r\n\r\nnope!"));
  URLSessionHttpCallback http;
  const auto r = exchange(http, "GET", server.url("/missing"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(text(r.body), "nope!");
  const std::vector<core::HttpHeader> expected = {
      {"X-Zeta", "1"},          {"content-TYPE", "text/plain"}, {"X-Alpha", "two words"},
      {"X-Zeta", "3"},          {"Content-Length", "5"},        {"Connection", "close"}};
  EXPECT_EQ(r.headers, expected);
}

// The request line and body arrive exactly as given, NUL bytes included; only our own
// transport headers are added.
TEST(UrlSessionHttp, MethodAndBodyAreSentByteExact) {
  struct Case {
    std::string method;
    std::string body;
    std::string expectedHeadStart;
    bool contentLength;
  };
  // The explicit length 6 keeps both NUL bytes; built from the literal alone, the string would
  // stop after "a".
  const std::string withNul("a\0b\r\n\0", 6);
  // contentLength is false only for the empty bodies, so no Content-Length header may be sent for
  // them, whatever the method.
  const Case cases[] = {
      {"PUT", withNul, "PUT /p HTTP/1.1\r\n", true},
      {"POST", "{\"x\":1}", "POST /p HTTP/1.1\r\n", true},
      {"PURGE", withNul, "PURGE /p HTTP/1.1\r\n", true},
      {"DELETE", "", "DELETE /p HTTP/1.1\r\n", false},
      {"GET", "", "GET /p HTTP/1.1\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Recording rec;
    RawServer server(answerWith(rec, kOkEmpty));
    URLSessionHttpCallback http;
    const auto r = exchange(http, c.method, server.url("/p"), {}, bytes(c.body));
    EXPECT_EQ(r.status, 200);
    const std::string request = rec.seen();
    // end is the start of the blank line; keeping end + 2 leaves the last header's CRLF in head,
    // so any header can be matched as "\r\nName: value\r\n".
    const auto end = request.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string head = request.substr(0, end + 2);
    // rfind with position 0 can only match at the start, so this is a starts-with check on the
    // request line.
    EXPECT_EQ(head.rfind(c.expectedHeadStart, 0), 0u) << head;
    // The body is everything after the four separator bytes and is compared whole, NULs included.
    EXPECT_EQ(request.substr(end + 4), c.body);
    EXPECT_EQ(head.find("Content-Length:") != std::string::npos, c.contentLength) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Velmorant/" VELMORANT_VERSION "\r\n"),
              std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccept-Encoding: "), std::string::npos) << head;
    // None of these may appear in the head, for any method or body in the table.
    for (const char* absent : {"\r\nExpect:", "\r\nContent-Type:", "\r\nAccept:",
                               "\r\nTransfer-Encoding:"}) {
      EXPECT_EQ(head.find(absent), std::string::npos) << absent << " in " << head;
    }
  }
}

// X-A and x-a count as one name: the expected text keeps the first spelling and position but the
// last value, 2, and an empty value still sends the header.
TEST(UrlSessionHttp, ALaterHeaderOfTheSameNameReplacesTheEarlierValueInPlace) {
  Recording rec;
  RawServer server(answerWith(rec, kOkEmpty));
  URLSessionHttpCallback http;
  exchange(http, "GET", server.url("/h"),
           {{"X-A", "1"}, {"X-B", "b"}, {"x-a", "2"}, {"Content-Type", "application/json"},
            {"X-Empty", ""}});
  const std::string request = rec.seen();
  EXPECT_NE(request.find("\r\nX-A: 2\r\nX-B: b\r\nContent-Type: application/json\r\n"),
            std::string::npos) << request;
  EXPECT_EQ(request.find("X-A: 1"), std::string::npos);
  EXPECT_EQ(request.find("x-a"), std::string::npos);
  EXPECT_NE(request.find("\r\nX-Empty:"), std::string::npos) << request;
}

// 100 * 1024 = 102400 bytes, all 0x5a; the handler answers with the size it received, and the
// server must have seen no Expect header.
TEST(UrlSessionHttp, ALargePutIsSentWithoutExpect) {
  LoopbackHttpServer server;
  server.server().Put("/big", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  server.start();
  URLSessionHttpCallback http;
  const core::Bytes body(100 * 1024, 0x5a);
  const auto r = exchange(http, "PUT", server.url("/big"), {}, body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(text(r.body), "102400");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.count("Expect"), 0u);
}

// Refused before anything is sent: no connection reaches the server.
TEST(UrlSessionHttp, RefusedRequestsAnswerStatusZeroWithoutTraffic) {
  // The handler does nothing, so connections() counts any attempt at all; it must still be 0 after
  // every case.
  RawServer server([](int, const std::string&) {});
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string method;
    std::string url;
    std::vector<core::HttpHeader> headers;
  };
  const Case cases[] = {
      {"GET", "", {}},
      {"GET", "not a url", {}},
      {"GET", "/relative/path", {}},
      {"GET", "ftp://127.0.0.1:" + port + "/", {}},
      {"GET", "gopher://127.0.0.1:" + port + "/", {}},
      {"GET", "file:///etc/passwd", {}},
      {"GET", "http://192.0.2.1:" + port + "/", {}},
      {"GET", "http://localhost.example:" + port + "/", {}},
      {"GET", server.url("/"), {{"X-Split", "a\r\nInjected: yes"}}},
      {"GET", server.url("/"), {{"X-Lf", "a\nb"}}},
      {"GET", server.url("/"), {{"X-Nul", std::string("a\0b", 3)}}},
      {"GET", server.url("/"), {{"Bad Name", "v"}}},
      {"GET", server.url("/"), {{"", "v"}}},
      {"GET", server.url("/"), {{"X:Y", "v"}}},
      {"GET /x HTTP/1.1\r\nX:", server.url("/"), {}},
      {"", server.url("/"), {}},
  };
  URLSessionHttpCallback http;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.url);
    const auto r = exchange(http, c.method, c.url, c.headers);
    EXPECT_EQ(r, core::HttpCallbackResponse{});
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(UrlSessionHttp, ARefusedPortAnswersStatusZero) {
  // The socket is bound to port 0 so the kernel picks a free loopback port, read back with
  // getsockname; it is never listened on, and closing it leaves the port with nothing to accept.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // nothing listens there now
  URLSessionHttpCallback http;
  const auto r =
      exchange(http, "GET", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  EXPECT_EQ(r, core::HttpCallbackResponse{});
}

// Makes the worker run one more turn of its loop and waits for it: a refused request is
// answered in the same turn that checks the idle rule, after the check.
void turnWorker(URLSessionHttpCallback& http) {
  for (int i = 0; i < 2; ++i) {  // the second turn ends once the first has answered everything
    // An empty URL is refused without traffic, so each exchange returns as soon as a worker turn
    // has answered it.
    EXPECT_EQ(exchange(http, "GET", ""), core::HttpCallbackResponse{});
  }
}

// A server that has read the request and then says nothing.
struct SilentServer {
  // Set by the server's handler and polled by waitForRequest, hence atomic.
  std::atomic<bool> gotRequest{false};
  // Set in the constructor so the handler can reach its own server; head is initialized after
  // server, so the handler must not run before the constructor has finished, which holds because
  // tests connect only afterwards.
  RawServer* self = nullptr;
  RawServer server{[this](int fd, const std::string&) {
    RawServer::sendAll(fd, head);
    gotRequest = true;
    // Keeps the connection open with nothing more sent, for up to 60 s or until the server stops.
    self->waitForStop(60'000);
  }};
  std::string head;
  explicit SilentServer(std::string firstBytes = "") : head(std::move(firstBytes)) {
    self = &server;
  }
  // Spins in real time, not on the manual clock, for up to 20 s, and reports whether the handler
  // has run.
  bool waitForRequest() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gotRequest && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    return gotRequest;
  }
};

// Nothing sent or received for the idle limit ends the exchange, at the limit and not later.
TEST(UrlSessionHttp, AServerThatNeverAnswersEndsInStatusZeroExactlyAtTheIdleLimit) {
  SilentServer silent;
  ManualClock clock;
  URLSessionHttpCallback http(clock.limits(std::chrono::seconds(60)));
  ResponseCollector stalled;
  http.http_request("GET", silent.server.url("/never"), {}, {}, stalled.completion(0));
  ASSERT_TRUE(silent.waitForRequest());
  turnWorker(http);  // the request's bytes are seen at the start

  // 59,999 ms with nothing moved is one short of the 60 s limit, so the exchange must still be
  // open.
  clock.advance(std::chrono::milliseconds(59'999));
  turnWorker(http);
  EXPECT_EQ(stalled.size(), 0u);

  // One more millisecond makes exactly 60,000 ms; the idle rule fires at the limit, and the
  // completion is the only one, with status 0.
  clock.advance(std::chrono::milliseconds(1));
  turnWorker(http);
  ASSERT_TRUE(stalled.waitFor(1));
  EXPECT_EQ(stalled.response(0), core::HttpCallbackResponse{});
  EXPECT_EQ(stalled.calls(0), 1);
}

TEST(UrlSessionHttp, AServerThatStallsMidBodyEndsInStatusZeroAfterTheIdleLimit) {
  // The head promises 100 body bytes and only 5 follow, so the hop stalls mid-body after a 200
  // head.
  SilentServer silent("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
  ManualClock clock;
  URLSessionHttpCallback http(clock.limits(std::chrono::seconds(60)));
  ResponseCollector stalled;
  http.http_request("GET", silent.server.url("/slow"), {}, {}, stalled.completion(0));
  ASSERT_TRUE(silent.waitForRequest());
  turnWorker(http);
  // The bytes that came last were seen at the start or, at the latest, one limit later.
  clock.advance(std::chrono::seconds(120));
  turnWorker(http);
  ASSERT_TRUE(stalled.waitFor(1));
  // A partial response is not delivered: the 200 status and the 5 bytes give way to status 0.
  EXPECT_EQ(stalled.response(0), core::HttpCallbackResponse{});
}

// The rule itself: every byte moved restarts the time; a hop with nothing moved is idle from
// its start.
TEST(IdleWatchTest, IdleOnceNothingMovedForTheLimit) {
  using std::chrono::milliseconds;
  // The watch starts at 5,000 ms with a 1,000 ms limit; moved is a running total, and a new total
  // restarts the time.
  const IdleWatch::TimePoint start{milliseconds(5'000)};
  const milliseconds limit(1'000);
  struct Step {
    std::uint64_t moved;
    int atMs;  // after the start
    bool idle;
  };
  // Traced: 0 moved at 999 ms is 999 ms idle; 10 at 999 restarts there, so 1,998 is again 999 ms;
  // 11 at 2,500 restarts, so 3,499 is 999 ms and 3,500 reaches the full 1,000 ms and is idle.
  const Step steps[] = {
      {0, 0, false},   {0, 999, false},  {10, 999, false}, {10, 1'998, false},
      {11, 2'500, false}, {11, 3'499, false}, {11, 3'500, true},
  };
  IdleWatch watch(start);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.atMs);
    EXPECT_EQ(watch.idleFor(step.moved, start + milliseconds(step.atMs), limit), step.idle);
  }
  EXPECT_EQ(IdleWatch(start).idleFor(0, start + limit, limit), true);
  // pollTimeoutMs gives the time left from the second time to the first, capped by the third
  // argument: 10 ms gives 10, 1 µs is rounded up to 1 rather than 0, 5,000 ms is capped to 1,000,
  // and a time already past gives 0.
  EXPECT_EQ(pollTimeoutMs(start + milliseconds(10), start, 1000), 10);
  EXPECT_EQ(pollTimeoutMs(start + std::chrono::microseconds(1), start, 1000), 1);
  EXPECT_EQ(pollTimeoutMs(start + milliseconds(5'000), start, 1000), 1000);
  EXPECT_EQ(pollTimeoutMs(start, start + milliseconds(3), 1000), 0);
}

TEST(UrlSessionHttp, ABodyOverTheCapEndsInStatusZero) {
  LoopbackHttpServer server;
  server.server().Get("/n", [](const httplib::Request& req, httplib::Response& res) {
    // The size query parameter sets how many bytes the body has.
    res.set_content(std::string(std::stoul(req.get_param_value("size")), 'x'), "text/plain");
  });
  server.start();
  HttpLimits limits;
  limits.maxResponseBody = 1000;
  URLSessionHttpCallback http(limits);
  // The cap is inclusive: 1,000 bytes arrive whole, while 1,001 turns the whole response into
  // status 0.
  EXPECT_EQ(exchange(http, "GET", server.url("/n?size=1000")).body.size(), 1000u);
  EXPECT_EQ(exchange(http, "GET", server.url("/n?size=1001")), core::HttpCallbackResponse{});
}

// Redirects are followed by our code, each hop under the scheme rule.
TEST(UrlSessionHttp, RedirectsAreFollowedUnderTheSameRules) {
  // A second server on another port, reached by the name localhost, so a redirect to it leaves the
  // first server's origin.
  LoopbackHttpServer other;
  other.server().Get("/landing", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("Authorization") ? "with auth" : "without auth", "text/plain");
  });
  other.start();
  LoopbackHttpServer server;
  auto& s = server.server();
  s.Get("/final", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Final", "yes");
    res.set_content(req.has_header("Authorization") ? "with auth" : "without auth", "text/plain");
  });
  s.Post("/final", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("posted " + req.body, "text/plain");
  });
  s.Get("/found", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Hop", "first");
    res.set_redirect("/final", 302);
  });
  s.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/final", 303);
  });
  s.Post("/temporary", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/final", 307);
  });
  s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd", 302);
  });
  s.Get("/to-plain-http", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://192.0.2.1/", 302);
  });
  const std::string otherOrigin = "http://localhost:" + std::to_string(other.port()) + "/landing";
  s.Get("/elsewhere", [otherOrigin](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(otherOrigin, 301);
  });
  s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop", 302);
  });
  server.start();

  URLSessionHttpCallback http;
  const core::HttpHeader auth{"Authorization", "Bearer secret"};

  // The 302 to /final stays on the same origin, so Authorization is sent again; only the final
  // hop's headers come back, with no X-Hop or Location.
  auto found = exchange(http, "GET", server.url("/found"), {auth});
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(text(found.body), "with auth");
  bool sawFinal = false;
  for (const auto& h : found.headers) {
    EXPECT_NE(h.name, "X-Hop");
    EXPECT_NE(h.name, "Location");
    sawFinal = sawFinal || (h.name == "X-Final" && h.value == "yes");
  }
  EXPECT_TRUE(sawFinal);

  // 303 turns the POST into a GET without body: the GET handler answers.
  EXPECT_EQ(text(exchange(http, "POST", server.url("/see-other"), {}, bytes("b")).body),
            "without auth");
  // A 307 keeps the method and the body, so the POST handler answers with the body it got.
  EXPECT_EQ(text(exchange(http, "POST", server.url("/temporary"), {}, bytes("kept")).body),
            "posted kept");
  // Redirects to a file URL and to plain http on a non-loopback host are refused like a first URL
  // and end the exchange with status 0.
  EXPECT_EQ(exchange(http, "GET", server.url("/to-file")), core::HttpCallbackResponse{});
  EXPECT_EQ(exchange(http, "GET", server.url("/to-plain-http")), core::HttpCallbackResponse{});
  // A redirect to the other origin drops Authorization, so the landing handler answers without
  // auth.
  EXPECT_EQ(text(exchange(http, "GET", server.url("/elsewhere"), {auth}).body), "without auth");
  // A redirect to itself never ends on its own, yet the exchange still finishes, with status 0.
  EXPECT_EQ(exchange(http, "GET", server.url("/loop")), core::HttpCallbackResponse{});
}

TEST(UrlSessionHttp, ConcurrentRequestsAreEachAnsweredOnce) {
  LoopbackHttpServer server;
  server.server().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.matches[1].str(), "text/plain");
  });
  server.start();
  ResponseCollector collector;  // outlives the service, whose completions it receives
  URLSessionHttpCallback http;
  constexpr int kRequests = 50;
  std::vector<std::thread> callers;
  // Five threads each take every fifth index, t, t + 5 and so on, so 50 requests are made with
  // each index once.
  for (int t = 0; t < 5; ++t) {
    callers.emplace_back([&, t] {
      for (int i = t; i < kRequests; i += 5) {
        http.http_request("GET", server.url("/n/" + std::to_string(i)), {}, {},
                          collector.completion(i));
      }
    });
  }
  for (auto& c : callers) c.join();
  ASSERT_TRUE(collector.waitFor(kRequests));
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(collector.calls(i), 1) << i;
    // The body echoes the number in the path, so each completion must have been paired with its
    // own request.
    EXPECT_EQ(text(collector.response(i).body), std::to_string(i)) << i;
  }
}

// The call only queues: it returns while the server still holds the answer, and the answer
// arrives once the server sends it.
TEST(UrlSessionHttp, TheCallReturnsBeforeTheAnswer) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  RawServer server([released](int fd, const std::string&) {
    // Bounded so the handler ends within 20 s even if the test fails before release.
    released.wait_for(std::chrono::seconds(20));
    RawServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  ResponseCollector collector;
  URLSessionHttpCallback http;
  http.http_request("GET", server.url("/held"), {}, {}, collector.completion(0));
  // Checked before release, so a completion here could only mean that http_request had waited for
  // the answer.
  EXPECT_EQ(collector.size(), 0u);
  release.set_value();
  ASSERT_TRUE(collector.waitFor(1));
  EXPECT_EQ(text(collector.response(0).body), "ok");
}

int threadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// The worker starts with the first request, not with the service: a process that never asks
// (a boot-mode run) never starts it.
TEST(UrlSessionHttp, TheWorkerStartsWithTheFirstRequest) {
  // Every earlier test destroys its service, so no worker from them may still be running here.
  ASSERT_EQ(threadsNamed("velmorant-http"), 0);
  {
    URLSessionHttpCallback http;
    EXPECT_EQ(threadsNamed("velmorant-http"), 0);
    // A refused request, with no traffic, still starts the worker.
    EXPECT_EQ(exchange(http, "GET", ""), core::HttpCallbackResponse{});
    EXPECT_EQ(threadsNamed("velmorant-http"), 1);
    EXPECT_EQ(exchange(http, "GET", ""), core::HttpCallbackResponse{});
    EXPECT_EQ(threadsNamed("velmorant-http"), 1);
  }
  // Destroying the service leaves no thread of that name.
  EXPECT_EQ(threadsNamed("velmorant-http"), 0);
}

// Exchanges still running when the service goes away end with status 0, once each.
TEST(UrlSessionHttp, DestroyingTheServiceEndsWhatIsInFlight) {
  RawServer* self = nullptr;
  // The handler takes the request and sends nothing back until the server stops.
  RawServer server([&self](int, const std::string&) { self->waitForStop(60'000); });
  self = &server;
  ResponseCollector collector;
  {
    // The service is destroyed right after queueing, while the exchange is still open.
    URLSessionHttpCallback http;
    http.http_request("GET", server.url("/never"), {}, {}, collector.completion(0));
  }
  // Checked without waiting: the completion ran before the destructor returned.
  ASSERT_EQ(collector.size(), 1u);
  EXPECT_EQ(collector.calls(0), 1);
  EXPECT_EQ(collector.response(0), core::HttpCallbackResponse{});
}

}  // namespace
}  // namespace shell
