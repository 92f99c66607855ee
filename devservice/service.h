// The local service as a plain request-to-answer class: the login endpoint, the note endpoints
// and the release endpoints behind one entry, with a record of the latest requests (for tests
// that read it; off by default) and answers that tests script per route. The HTTP server (server.h) wraps it; tests may also call it without
// sockets.
//
// POST "/macos/auth/login" takes {"session": 64 lowercase hex digits}, read strictly, and
// answers 200 {"auth_token": URL-safe Base64 of SHA-256 of the session} (the token a new
// session made by the app carries too). A malformed body is answered 400 with {"error":…}, a
// body over 1 MiB 413, any path no endpoint serves 404.
//
// One log line per request: method, path and status only, never a body or a header value.
//
// Thread-safe: one lock guards the record and the scripts; the endpoints guard themselves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devservice/notes.h"
#include "devservice/releases.h"

namespace devservice {

inline constexpr std::string_view kLoginPath = "/macos/auth/login";
inline constexpr std::size_t kLoginBodyLimit = 1024 * 1024;
// The request log keeps the latest this many requests, and bodies up to this size.
inline constexpr std::size_t kRequestLogLimit = 1000;
inline constexpr std::size_t kLoggedBodyLimit = 4 * 1024;

// One request as received. A value.
struct ServiceRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  // The declared length of a body that was not read (over the server's limit), or in the
  // request log the length of a body that was not kept (over kLoggedBodyLimit); 0 otherwise.
  std::size_t declared_length = 0;

  bool operator==(const ServiceRequest&) const = default;
};

// How the server delivers an answer: Delivery (notes.h): now, after a delay, held until the
// test calls Service::release_held(), or dropped (the connection closes with no answer).

struct ServiceAnswer {
  std::uint16_t status = 404;
  std::string content_type = "application/json";
  std::string body;
  Delivery delivery = Delivery::now;
  std::chrono::milliseconds delay{0};
  // A release answer (an archive streamed from disk, faults on the wire), as the release
  // endpoints made it.
  std::optional<ReleaseAnswer> release;
  std::optional<std::string> latest_version;  // the "X-Latest-Version" header, when set
};

// A scripted answer for one route, used once, in order.
struct ScriptedAnswer {
  std::uint16_t status = 200;
  std::string body;
  Delivery delivery = Delivery::now;
};

// The login answer for a body: 200 with the derived token, 400 or 413. No state.
ServiceAnswer answer_login(std::string_view body, std::size_t declared_length = 0);
// URL-safe Base64 without padding of SHA-256 of the session's bytes.
std::string token_of(std::string_view session);

class Service {
 public:
  struct Options {
    // Where notes (and, under "releases", the published release) live; none keeps
    // everything in memory.
    std::optional<std::filesystem::path> data_dir;
    // Where log lines go (default: standard error).
    std::function<void(std::string_view)> log;
    // Keep the request log that requests() reads (tests; the executable keeps none): the
    // latest kRequestLogLimit requests, a body over kLoggedBodyLimit without its bytes.
    bool keep_requests = false;
  };

  explicit Service(Options options);

  // Creates the data folder (owner-only) and loads its notes. False when that fails.
  bool load();

  ServiceAnswer handle(const ServiceRequest& request);

  // Tests: the next request to `method` `path` gets `answer` instead of the endpoint's.
  void script(std::string method, std::string path, ScriptedAnswer answer);
  // The request log, oldest first; empty without keep_requests.
  std::vector<ServiceRequest> requests() const;
  // Releases every answer held so far. The server waits for a held answer with
  // wait_released(hold_generation() at the time it was held, bound).
  void release_held();
  std::uint64_t hold_generation() const;
  bool wait_released(std::uint64_t generation, std::chrono::milliseconds bound) const;

  NotesEndpoints& notes() { return *notes_; }
  Releases& releases() { return *releases_; }

 private:
  void log(std::string_view line) const;

  Options options_;
  std::unique_ptr<NotesEndpoints> notes_;
  std::unique_ptr<Releases> releases_;

  mutable std::mutex mutex_;  // guards requests_, scripts_ and released_; released_cv_ signals
  mutable std::condition_variable released_cv_;
  std::deque<ServiceRequest> requests_;  // at most kRequestLogLimit
  std::map<std::pair<std::string, std::string>, std::deque<ScriptedAnswer>> scripts_;
  std::uint64_t released_ = 0;
};

}  // namespace devservice
