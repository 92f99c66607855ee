#include "devservice/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devservice/whole_answers.h"

namespace devservice {
namespace {

constexpr auto kHoldLimit = std::chrono::seconds(60);

// A body of the announced length that never comes: the client sees the connection close
// with no complete answer.
void drop(httplib::Response& res) {
  res.status = 200;
  res.set_content_provider(
      1, "application/json",
      [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

// The library compresses a JSON answer for a client that accepts brotli or gzip (the shell's
// HTTP service does), which costs far more than sending a large note over loopback; it leaves
// a media type with parameters alone. JSON is UTF-8, so the parameter says nothing new.
std::string wire_content_type(const std::string& content_type) {
  return content_type == "application/json" ? "application/json; charset=utf-8" : content_type;
}

void stream_release(const ReleaseAnswer& answer, httplib::Response& res) {
  const std::uint64_t limit = answer.drop_after.value_or(answer.length);
  auto file = std::make_shared<std::ifstream>(*answer.file, std::ios::binary);
  res.set_content_provider(
      static_cast<std::size_t>(answer.length), answer.content_type,
      [file, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset >= limit) return false;
        std::vector<char> buffer(std::min<std::size_t>(length, 64 * 1024));
        const std::size_t want = std::min<std::uint64_t>(buffer.size(), limit - offset);
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(buffer.data(), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(file->gcount());
        return got > 0 && sink.write(buffer.data(), got);
      });
}

}  // namespace

Server::Server(Service& service)
    : service_(service), server_(std::make_unique<httplib::Server>()) {
  // Bodies up to the note limit are read; larger ones are answered from their declared length.
  server_->set_payload_max_length(kDefaultNoteBodyLimit + 64 * 1024);
  // An answer goes out as its head and then its body: without this, the body waits for the
  // client's delayed acknowledgement of the head (tens of milliseconds per exchange).
  server_->set_tcp_nodelay(true);
  // A Range request gets the whole answer with its status, never a part under status 200.
  ignore_ranges(*server_);
  // The library's default options add SO_REUSEPORT, with which a second service binds a port
  // this one holds and the two split its requests. SO_REUSEADDR alone lets a restarted service
  // take its port back from connections still in TIME_WAIT, and a taken port fails to bind.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    ServiceRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.headers) {
      // cpp-httplib adds these itself; they are not the client's.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      request.headers.emplace_back(name, value);
    }
    request.body = req.body;
    const std::uint64_t generation = service_.hold_generation();
    ServiceAnswer answer = service_.handle(request);
    if (answer.latest_version) res.set_header("X-Latest-Version", *answer.latest_version);
    switch (answer.delivery) {
      case Delivery::drop:
        drop(res);
        return;
      case Delivery::hold:
        (void)service_.wait_released(generation, kHoldLimit);
        break;
      case Delivery::after_delay:
        std::this_thread::sleep_for(answer.delay);
        break;
      case Delivery::now:
        break;
    }
    res.status = answer.status;
    if (answer.release && answer.release->file && answer.status == 200) {
      stream_release(*answer.release, res);
      return;
    }
    if (!answer.body.empty()) res.set_content(answer.body, wire_content_type(answer.content_type));
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Patch(".*", handler);
}

Server::~Server() { stop(); }

bool Server::start(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the listening loop runs would be lost and leave it running: return only
  // once it runs (bounded; a loop that never starts is a failure to listen).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Server::stop() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string Server::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace devservice
