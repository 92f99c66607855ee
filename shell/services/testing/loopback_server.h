// Servers on 127.0.0.1 (a port the system picks) for the services' tests and benchmarks.
//
// LoopbackHttpServer: cpp-httplib on its own thread; handlers are set before start(). It
// records every request it answers, before the answer goes out.
// RawServer: accepts connections one after another on its own thread and hands each socket,
// with the request head and body read, to a handler that writes whatever bytes it likes
// (exact header spelling and order, a stall, a reset in the middle of a body). It counts the
// connections it accepted.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace shell::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() = default;
  ~LoopbackHttpServer() { stop(); }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  httplib::Server& server() { return m_server; }

  // Whether requests() keeps what was asked (on by default). Benchmarks turn it off: keeping
  // every body costs the server more than answering.
  void recordRequests(bool on) { m_record = on; }

  // Binds and starts serving; returns once the server accepts connections.
  void start() {
    if (m_record) {
      // Recorded once the handler has set the answer and before any byte of it is written, so
      // a client that holds the answer finds its request on record. (The library's logger runs
      // only after the answer has been written: a fast client could look before it.)
      m_server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({req.method, req.path, req.headers, req.body});
      });
    }
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) std::abort();
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // This cpp-httplib has no readiness wait: the socket is bound and listening already, so
    // connections queue until the loop runs; wait (bounded) only for the flag.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server.is_running() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::yield();
    }
  }

  void stop() {
    if (!m_thread.joinable()) return;
    m_server.stop();
    m_thread.join();
  }

  int port() const { return m_port; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  httplib::Server m_server;
  bool m_record = true;
  int m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;  // guards m_requests
  std::vector<RecordedRequest> m_requests;
};

class RawServer {
 public:
  // Gets the connected socket and the bytes of the request (head and body, as far as a
  // Content-Length says). The socket is closed after the handler returns.
  using Handler = std::function<void(int fd, const std::string& request)>;

  explicit RawServer(Handler handler) : m_handler(std::move(handler)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 64) != 0) {
      std::abort();
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) std::abort();
    m_thread = std::thread([this] { run(); });
  }

  ~RawServer() {
    const char byte = 1;
    (void)!::write(m_stopPipe[1], &byte, 1);
    m_thread.join();
    ::close(m_listen);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
  }

  int port() const { return m_port; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  int connections() const { return m_connections.load(); }

  // Whether the handler should stop what it is doing (the server is being destroyed).
  bool stopping() const {
    pollfd p{m_stopPipe[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  // Waits up to `ms` for the server's end; true when it is ending.
  bool waitForStop(int ms) const {
    pollfd p{m_stopPipe[0], POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  static void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

 private:
  void run() {
    for (;;) {
      pollfd p[2] = {{m_listen, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++m_connections;
      m_handler(fd, readRequest(fd));
      ::close(fd);
    }
  }

  std::string readRequest(int fd) const {
    std::string data;
    char buf[4096];
    std::size_t want = std::string::npos;
    for (;;) {
      if (want != std::string::npos && data.size() >= want) return data;
      pollfd p[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
      if (::poll(p, 2, 5000) <= 0 || p[1].revents != 0) return data;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return data;
      data.append(buf, static_cast<std::size_t>(n));
      const auto end = data.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        const auto at = data.find("\r\nContent-Length: ");
        if (at != std::string::npos && at < end) length = std::strtoul(data.c_str() + at + 18, nullptr, 10);
        want = end + 4 + length;
      }
    }
  }

  Handler m_handler;
  int m_listen = -1;
  int m_port = 0;
  int m_stopPipe[2] = {-1, -1};
  std::atomic<int> m_connections{0};
  std::thread m_thread;
};

}  // namespace shell::testing
