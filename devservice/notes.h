// The local service's note endpoints, GET and PUT of "/macos/notes/me", as a plain request to
// answer class: the HTTP server and the socket-free test adapter both wrap it.
//
// Notes are keyed by the bearer token (any 43 URL-safe Base64 characters that are not revoked),
// so a paired device and the one that made the session share one note. A PUT is read strictly,
// accepted whatever its base version (the last writer wins) and stored as the next version.
// With a data folder each note is also written, before the answer goes out, to
// "notes/{SHA-256 hex of the token}.json" (folder 0700, file 0600, atomically); the token itself
// is never written. Log lines show method, path, status and body length only.
//
// Faults are scripted per method (tests) or drawn from a seed (runs by hand); the answer says
// how the wrapper must deliver it (at once, after a delay, held, or dropped).
//
// Thread-safe: one lock guards the notes, the faults and the request log.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devservice {

inline constexpr std::string_view kNotesPath = "/macos/notes/me";
inline constexpr std::size_t kDefaultNoteBodyLimit = 8 * 1024 * 1024;

// A fault the service plays on one request.
struct NoteFault {
  enum class Kind {
    status,             // answer `status` with an empty body; nothing changes
    delay,              // answer normally after `delay`
    drop_before,        // close the connection before the note is applied
    drop_after,         // apply the note, then close the connection without an answer
    empty_204,          // apply, answer 204 with no body
    truncated_body,     // apply, answer 200 with the body cut short
    second_object,      // apply, answer 200 with the body followed by a second object
    missing_key,        // apply, answer 200 with "version" left out
    hold,               // answer normally once released by the wrapper's owner
  };
  Kind kind = Kind::status;
  std::uint16_t status = 500;
  std::chrono::milliseconds delay{0};

  bool operator==(const NoteFault&) const = default;
};

// How the wrapper delivers an answer.
enum class Delivery { now, after_delay, hold, drop };

struct NoteAnswer {
  std::uint16_t status = 200;
  std::string body;  // JSON, or empty
  Delivery delivery = Delivery::now;
  std::chrono::milliseconds delay{0};
};

// One line of the request log.
struct NoteRequestLogEntry {
  std::string method;
  std::string path;
  std::vector<std::string> header_names;  // in the order received
  std::optional<std::uint64_t> base_version;  // a PUT's claimed base version
  std::size_t content_length = 0;             // a PUT's content, in bytes
  std::string content_digest;                 // SHA-256 hex of a PUT's content
  std::optional<std::uint64_t> assigned_version;  // the version a PUT was stored as
  std::uint16_t status = 0;
};

// One stored note. A value.
struct StoredNoteVersion {
  std::string content;
  std::uint64_t version = 0;
  std::string updated_at;

  bool operator==(const StoredNoteVersion&) const = default;
};

class NotesEndpoints {
 public:
  struct Options {
    std::size_t body_limit = kDefaultNoteBodyLimit;
    std::optional<std::filesystem::path> data_dir;
    // The time of day for "updated_at" (tests pin it).
    std::function<std::chrono::system_clock::time_point()> now = [] {
      return std::chrono::system_clock::now();
    };
    // Where log lines go (default: standard error).
    std::function<void(std::string_view)> log;
    // Keep every stored version, not only the latest (tests that check the history).
    bool keep_history = false;
    // Keep the request log that request_log() reads, every request of the run (tests that read
    // it; the executable keeps none).
    bool keep_requests = false;
  };

  explicit NotesEndpoints(Options options);

  // Loads the notes of the data folder, if there is one. False when it cannot be made or read.
  bool load();

  // Whether the service serves this path.
  static bool serves(std::string_view path) { return path == kNotesPath; }

  // Answers one request. `headers` in the order received; `body` as read (a body refused by its
  // declared length arrives as nullopt with `declared_length`).
  NoteAnswer handle(std::string_view method, std::string_view path,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::optional<std::string_view> body, std::size_t declared_length = 0);

  // Tests and runs by hand.
  void push_fault(std::string_view method, NoteFault fault);
  // From now on each request draws a fault with `probability` (0..1) from `seed`.
  void seed_faults(std::uint64_t seed, double probability);
  void stop_faults();
  void revoke(std::string token);
  // The request log, oldest first; empty without keep_requests.
  std::vector<NoteRequestLogEntry> request_log() const;
  std::size_t request_count() const;
  NoteRequestLogEntry request_entry(std::size_t index) const;
  // Every version the service stored for `token`, oldest first (version 1 onwards).
  std::vector<StoredNoteVersion> history(const std::string& token) const;
  std::optional<StoredNoteVersion> note(const std::string& token) const;
  // Version `version` of the history kept for `token` (with keep_history).
  std::optional<StoredNoteVersion> version(const std::string& token, std::uint64_t version) const;
  std::size_t body_limit() const { return options_.body_limit; }

  // 43 URL-safe Base64 characters.
  static bool well_formed_token(std::string_view token);
  static std::string note_json(const StoredNoteVersion& note);
  static std::string sha256_hex(std::string_view data);

 private:
  std::optional<NoteFault> next_fault_locked(std::string_view method);
  bool persist_locked(const std::string& token, const StoredNoteVersion& note);
  std::string rfc3339_now() const;
  void log(std::string_view line) const;

  Options options_;
  // Guards everything below.
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<StoredNoteVersion>> notes_;  // by token; history
  std::map<std::string, std::deque<NoteFault>> scripted_;         // by method
  std::vector<std::string> revoked_;
  std::optional<std::mt19937_64> random_;
  double fault_probability_ = 0;
  std::vector<NoteRequestLogEntry> log_;
};

}  // namespace devservice
