// InProcessHttp: the shell's HTTP service replaced by the local service's endpoints, without
// sockets, for deterministic runs. A request is answered by the endpoints inside `http_request`;
// the answer is delivered there and then, or kept until a manual clock passes its due time
// (a delayed answer, or every answer with a latency set), or until released (a held answer).
// A dropped connection is delivered as no response (status 0).
//
// Thread-safe; completions are never called under its lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/boundary/callbacks.h"
#include "devservice/notes.h"
#include "lib/async/clock.h"

namespace devservice::testing {

class InProcessHttp final : public core::HttpCallback {
 public:
  InProcessHttp(std::shared_ptr<NotesEndpoints> notes, async::Clock& clock)
      : notes_(std::move(notes)), clock_(clock) {}

  void http_request(std::string method, std::string url, std::vector<core::HttpHeader> headers,
                    core::Bytes body, core::HttpCompletion done) override;

  // Every answer waits at least this long (0: answered inside the call unless a fault delays it).
  void set_latency(std::chrono::milliseconds latency);
  // Delivers the answers whose time has come, in due order; returns how many.
  std::size_t deliver_due();
  // Delivers every held answer.
  std::size_t release_held();
  // Forgets every waiting answer without delivering it (a crash of the client: nobody is left to
  // receive it). Returns how many.
  std::size_t drop_waiting();
  // Answers waiting for their time or for a release.
  std::size_t waiting() const;
  // The earliest due time of an answer that is not held.
  std::optional<async::Instant> next_due() const;
  std::size_t held() const;

 private:
  struct Waiting {
    async::Instant due;
    bool held = false;
    std::uint64_t order = 0;
    core::HttpCallbackResponse response;
    core::HttpCompletion done;
  };

  std::shared_ptr<NotesEndpoints> notes_;
  async::Clock& clock_;
  mutable std::mutex mutex_;  // guards everything below
  std::chrono::milliseconds latency_{0};
  std::uint64_t next_order_ = 0;
  std::vector<Waiting> waiting_;
};

// The path of a URL ("http://host:port/a/b?q" -> "/a/b").
std::string url_path(std::string_view url);

}  // namespace devservice::testing
