/*
 * Routes each request to one answer. A scripted answer for its method and path comes first if one
 * is queued, then the login endpoint, the note endpoints or the release endpoints, and 404
 * otherwise. Under one lock, handle records the request when asked and pops the script, then
 * builds the answer outside the lock, adds the advertised version and logs one line. A release
 * counter with a condition variable lets the server hold answers until release_held raises the
 * counter.
 */
#include "devservice/service.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "lib/strict_json/strict_json.h"

namespace devservice {
namespace {

// Exactly 64 characters of 0-9 and a-f; uppercase hex is refused.
bool is_session(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The request as the request log keeps it: a body over kLoggedBodyLimit leaves only its length.
ServiceRequest logged(const ServiceRequest& request) {
  if (request.body.size() <= kLoggedBodyLimit) return request;
  // The body is dropped and its size goes into declared_length, so the log still shows how large
  // it was.
  ServiceRequest entry{request.method, request.path, request.headers, "", request.body.size()};
  return entry;
}

ServiceAnswer error_answer(std::uint16_t status, const char* message) {
  ServiceAnswer a;
  a.status = status;
  a.body = strict_json::Writer().string("error", message).finish().value();
  return a;
}

}  // namespace

std::string token_of(std::string_view session) {
  // A negative sodium_init result aborts the process; repeated calls after a success are harmless.
  if (sodium_init() < 0) std::abort();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(session.data()),
                     session.size());
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length macro counts the terminating nul: 32 digest bytes give 43 characters plus one.
  char out[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, kVariant)];
  sodium_bin2base64(out, sizeof out, digest, sizeof digest, kVariant);
  return out;
}

ServiceAnswer answer_login(std::string_view body, std::size_t declared_length) {
  // The declared length is checked first, so a body the server never read is refused with 413
  // without parsing.
  if (declared_length > kLoginBodyLimit || body.size() > kLoginBodyLimit) {
    return error_answer(413, "body too large");
  }
  auto object = strict_json::Object::parse(body);
  if (!object) return error_answer(400, "body is not one JSON object");
  auto session = object.value().string("session");
  if (!session || !is_session(session.value())) {
    return error_answer(400, "session must be 64 lowercase hex digits");
  }
  ServiceAnswer a;
  a.status = 200;
  a.body = strict_json::Writer().string("auth_token", token_of(session.value())).finish().value();
  return a;
}

Service::Service(Options options) : options_(std::move(options)) {
  NotesEndpoints::Options notes;
  notes.data_dir = options_.data_dir;
  if (options_.log) notes.log = options_.log;
  // A service that keeps its request log for a test keeps its note requests' too.
  notes.keep_requests = options_.keep_requests;
  notes_ = std::make_unique<NotesEndpoints>(std::move(notes));
  std::optional<std::filesystem::path> releases;
  // Without a data folder, Releases gets none and answers every release path with 404.
  if (options_.data_dir) releases = *options_.data_dir / "releases";
  releases_ = std::make_unique<Releases>(std::move(releases));
}

bool Service::load() {
  if (options_.data_dir) {
    std::error_code ec;
    std::filesystem::create_directories(*options_.data_dir, ec);
    if (ec) return false;
    if (::chmod(options_.data_dir->c_str(), 0700) != 0) return false;
  }
  return notes_->load();
}

void Service::log(std::string_view line) const {
  if (options_.log) {
    options_.log(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

ServiceAnswer Service::handle(const ServiceRequest& request) {
  std::optional<ScriptedAnswer> scripted;
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before routing, so scripted, refused and unknown requests all appear
    // in the log; at the limit the oldest entry goes.
    if (options_.keep_requests) {
      if (requests_.size() == kRequestLogLimit) requests_.pop_front();
      requests_.push_back(logged(request));
    }
    auto it = scripts_.find({request.method, request.path});
    if (it != scripts_.end() && !it->second.empty()) {
      scripted = std::move(it->second.front());
      it->second.pop_front();
    }
  }
  ServiceAnswer answer;
  // A script takes precedence over every endpoint, including a path that would otherwise be 404.
  if (scripted) {
    answer.status = scripted->status;
    answer.body = std::move(scripted->body);
    answer.delivery = scripted->delivery;
  } else if (request.path == kLoginPath) {
    answer = request.method == "POST" ? answer_login(request.body, request.declared_length)
                                      : error_answer(405, "method not allowed");
  } else if (NotesEndpoints::serves(request.path)) {
    // A nonzero declared length marks a body the server did not read; the notes then get no body,
    // only that length.
    const bool unread = request.declared_length > 0;
    NoteAnswer note = notes_->handle(request.method, request.path, request.headers,
                                     unread ? std::nullopt
                                            : std::optional<std::string_view>(request.body),
                                     request.declared_length);
    answer.status = note.status;
    answer.body = std::move(note.body);
    answer.delivery = note.delivery;
    answer.delay = note.delay;
  } else if (auto release = releases_->answer(request.method, request.path)) {
    answer.status = release->status;
    answer.content_type = release->content_type;
    answer.body = release->body;
    // The release answer travels whole, so the server can stream its file and apply its drop
    // point.
    answer.release = std::move(release);
  } else {
    answer = error_answer(404, "not found");
  }
  // Set on every answer, scripted and error ones too.
  answer.latest_version = releases_->advertised();
  log("velmorant-devservice: " + request.method + " " + request.path + " " +
      std::to_string(answer.status));
  return answer;
}

void Service::script(std::string method, std::string path, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  scripts_[{std::move(method), std::move(path)}].push_back(std::move(answer));
}

std::vector<ServiceRequest> Service::requests() const {
  std::lock_guard lock(mutex_);
  return {requests_.begin(), requests_.end()};
}

// The generation is raised under the lock, and waiters are woken after the lock is released.
void Service::release_held() {
  {
    std::lock_guard lock(mutex_);
    ++released_;
  }
  released_cv_.notify_all();
}

std::uint64_t Service::hold_generation() const {
  std::lock_guard lock(mutex_);
  return released_;
}

bool Service::wait_released(std::uint64_t generation, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  // True once release_held ran after the generation was read, false when the bound passes first.
  // Example: an answer held at generation 2 ends its wait when a release makes the counter 3.
  return released_cv_.wait_for(lock, bound, [&] { return released_ > generation; });
}

}  // namespace devservice
