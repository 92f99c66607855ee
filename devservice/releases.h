// The local service's release endpoints as a plain request-to-answer class, for the HTTP
// server to wrap:
// - GET "/macos/artifact/latest.json": the release folder's latest.json (404 without a folder
//   or without that file);
// - GET "/macos/artifact/<file name>": an archive of that folder, streamed from disk by the
//   wrapper with its length (404 for any other name: no folders, no hidden files, no "..").
// Every answer of the service may carry "X-Latest-Version" (off by default, so other tests
// never start an update check). Faults are scripted in-process, one per request in order, in
// two queues (the metadata's and the archives'): a status (503, 500), a body cut short with a
// matching length, or the connection dropped after some bytes.
//
// Thread-safe: one lock guards the faults, the header and the counters.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

inline constexpr std::string_view kReleasePrefix = "/macos/artifact/";

struct ReleaseFault {
  enum class Kind {
    status,      // answer `status` with an empty body
    short_body,  // send only the first `bytes` bytes, with a length that says so
    drop_after,  // announce the whole length, send `bytes` bytes, then close the connection
  };
  Kind kind = Kind::status;
  std::uint16_t status = 503;
  std::uint64_t bytes = 0;
};

struct ReleaseAnswer {
  std::uint16_t status = 404;
  std::string content_type;
  // Either a small body, or a file to stream (from `offset` 0, `length` bytes).
  std::string body;
  std::optional<std::filesystem::path> file;
  std::uint64_t length = 0;  // the Content-Length to announce
  // The connection is closed after this many bytes of the body (drop_after).
  std::optional<std::uint64_t> drop_after;
};

class Releases {
 public:
  // Without a folder every release request is answered 404.
  explicit Releases(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  // Nullopt when `path` is not a release path (the wrapper then asks its other endpoints).
  std::optional<ReleaseAnswer> answer(std::string_view method, std::string_view path);

  // The "X-Latest-Version" value every answer carries, or none.
  void advertise(std::optional<std::string> version);
  std::optional<std::string> advertised() const;

  // The next archive request plays `fault`.
  void push_fault(ReleaseFault fault);
  // The next latest.json request plays `fault`.
  void push_metadata_fault(ReleaseFault fault);
  // Requests for latest.json while the folder holds it (faults included).
  std::uint64_t metadata_requests() const;
  // Archives served (answered 200, faults included).
  std::uint64_t archives_served() const;

 private:
  std::optional<std::filesystem::path> folder_;
  mutable std::mutex mutex_;  // guards everything below
  std::optional<std::string> advertised_;
  std::deque<ReleaseFault> faults_;
  std::deque<ReleaseFault> metadata_faults_;
  std::uint64_t metadata_requests_ = 0;
  std::uint64_t archives_served_ = 0;
};

}  // namespace devservice
