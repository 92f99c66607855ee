#include "devservice/testing/release_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "devservice/whole_answers.h"

namespace devservice::testing {

ReleaseServer::ReleaseServer(std::optional<std::filesystem::path> folder)
    : releases_(std::move(folder)), server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    if (auto version = releases_.advertised()) res.set_header("X-Latest-Version", *version);
    std::optional<ReleaseAnswer> answer = releases_.answer(req.method, req.path);
    if (!answer) {
      res.status = 404;
      return;
    }
    res.status = answer->status;
    if (answer->status != 200) return;
    const std::uint64_t limit = answer->drop_after.value_or(answer->length);
    if (!answer->file) {
      res.set_content(answer->body, answer->content_type);
      return;
    }
    auto file = std::make_shared<std::ifstream>(*answer->file, std::ios::binary);
    res.set_content_provider(
        static_cast<std::size_t>(answer->length), answer->content_type,
        [file, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset >= limit) return false;  // drop the connection here
          std::vector<char> buffer(std::min<std::size_t>(length, 64 * 1024));
          const std::size_t want = std::min<std::uint64_t>(buffer.size(), limit - offset);
          file->seekg(static_cast<std::streamoff>(offset));
          file->read(buffer.data(), static_cast<std::streamsize>(want));
          const auto got = static_cast<std::size_t>(file->gcount());
          return got > 0 && sink.write(buffer.data(), got);
        });
  };
  ignore_ranges(*server_);
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) std::abort();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The library's stop() is lost on a loop that has not begun, and the destructor's join would
  // wait for ever: the server is handed out only once its loop runs (bounded; a loop that
  // never starts is a failure to serve).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) std::abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ReleaseServer::~ReleaseServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string ReleaseServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace devservice::testing
