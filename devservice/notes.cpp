#include "devservice/notes.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "lib/strict_json/strict_json.h"

namespace devservice {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string_view> bearer_token(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (!iequals(name, "authorization")) continue;
    constexpr std::string_view kBearer = "Bearer ";
    std::string_view v = value;
    if (v.substr(0, kBearer.size()) != kBearer) return std::nullopt;
    return v.substr(kBearer.size());
  }
  return std::nullopt;
}

NoteAnswer plain(std::uint16_t status) { return NoteAnswer{status, "", Delivery::now, {}}; }

// Writes `data` to `path` through a temporary file in the same folder: written, synced, then
// renamed over the old file, so a reader sees the old note or the new one, never a part.
bool write_atomically(const std::filesystem::path& path, std::string_view data) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

NotesEndpoints::NotesEndpoints(Options options) : options_(std::move(options)) {
  if (sodium_init() < 0) std::abort();
}

bool NotesEndpoints::well_formed_token(std::string_view token) {
  if (token.size() != 43) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

std::string NotesEndpoints::sha256_hex(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex, crypto_hash_sha256_BYTES * 2);
}

std::string NotesEndpoints::note_json(const StoredNoteVersion& note) {
  auto text = strict_json::Writer()
                  .string("content", note.content)
                  .u64("version", note.version)
                  .string("updated_at", note.updated_at)
                  .finish();
  return text.ok() ? std::move(text).value() : std::string();
}

std::string NotesEndpoints::rfc3339_now() const {
  const auto now = options_.now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void NotesEndpoints::log(std::string_view line) const {
  if (options_.log) {
    options_.log(line);
  } else {
    std::string out = "[devservice] " + std::string(line) + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
  }
}

bool NotesEndpoints::load() {
  if (!options_.data_dir) return true;
  const auto dir = *options_.data_dir / "notes";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  ::chmod(options_.data_dir->c_str(), 0700);
  ::chmod(dir.c_str(), 0700);
  // Files are named by the token's digest, which cannot be turned back into the token: they are
  // loaded under that name and found again through it.
  std::lock_guard lock(mutex_);
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = strict_json::Object::parse(text.str());
    if (!parsed.ok()) continue;
    auto content = parsed.value().string("content");
    auto version = parsed.value().u64("version");
    auto updated_at = parsed.value().string("updated_at");
    if (!content.ok() || !version.ok() || !updated_at.ok()) continue;
    notes_["sha256:" + entry.path().stem().string()] = {
        StoredNoteVersion{std::move(content).value(), version.value(),
                          std::move(updated_at).value()}};
  }
  return !ec;
}

bool NotesEndpoints::persist_locked(const std::string& token, const StoredNoteVersion& note) {
  if (!options_.data_dir) return true;
  const auto dir = *options_.data_dir / "notes";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  ::chmod(dir.c_str(), 0700);
  return write_atomically(dir / (sha256_hex(token) + ".json"), note_json(note));
}

void NotesEndpoints::push_fault(std::string_view method, NoteFault fault) {
  std::lock_guard lock(mutex_);
  scripted_[std::string(method)].push_back(fault);
}

void NotesEndpoints::seed_faults(std::uint64_t seed, double probability) {
  std::lock_guard lock(mutex_);
  random_.emplace(seed);
  fault_probability_ = probability;
}

void NotesEndpoints::stop_faults() {
  std::lock_guard lock(mutex_);
  random_.reset();
  scripted_.clear();
}

void NotesEndpoints::revoke(std::string token) {
  std::lock_guard lock(mutex_);
  revoked_.push_back(std::move(token));
}

std::vector<NoteRequestLogEntry> NotesEndpoints::request_log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t NotesEndpoints::request_count() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

NoteRequestLogEntry NotesEndpoints::request_entry(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return log_.at(index);
}

std::vector<StoredNoteVersion> NotesEndpoints::history(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = notes_.find(token);
  return it == notes_.end() ? std::vector<StoredNoteVersion>{} : it->second;
}

std::optional<StoredNoteVersion> NotesEndpoints::version(const std::string& token,
                                                        std::uint64_t version) const {
  std::lock_guard lock(mutex_);
  auto it = notes_.find(token);
  if (it == notes_.end()) return std::nullopt;
  for (const auto& v : it->second) {
    if (v.version == version) return v;
  }
  return std::nullopt;
}

std::optional<StoredNoteVersion> NotesEndpoints::note(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = notes_.find(token);
  if (it == notes_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::optional<NoteFault> NotesEndpoints::next_fault_locked(std::string_view method) {
  auto it = scripted_.find(std::string(method));
  if (it != scripted_.end() && !it->second.empty()) {
    NoteFault fault = it->second.front();
    it->second.pop_front();
    return fault;
  }
  if (!random_) return std::nullopt;
  std::uniform_real_distribution<double> chance(0, 1);
  if (chance(*random_) >= fault_probability_) return std::nullopt;
  static constexpr NoteFault::Kind kKinds[] = {
      NoteFault::Kind::status,         NoteFault::Kind::delay,
      NoteFault::Kind::drop_before,    NoteFault::Kind::drop_after,
      NoteFault::Kind::empty_204,      NoteFault::Kind::truncated_body,
      NoteFault::Kind::second_object,  NoteFault::Kind::missing_key};
  static constexpr std::uint16_t kStatuses[] = {401, 409, 413, 500, 503};
  NoteFault fault;
  fault.kind = kKinds[std::uniform_int_distribution<std::size_t>(0, std::size(kKinds) - 1)(
      *random_)];
  fault.status =
      kStatuses[std::uniform_int_distribution<std::size_t>(0, std::size(kStatuses) - 1)(*random_)];
  fault.delay = std::chrono::milliseconds(
      std::uniform_int_distribution<int>(50, 3000)(*random_));
  return fault;
}

NoteAnswer NotesEndpoints::handle(std::string_view method, std::string_view path,
                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                  std::optional<std::string_view> body,
                                  std::size_t declared_length) {
  NoteRequestLogEntry entry;
  entry.method = std::string(method);
  entry.path = std::string(path);
  for (const auto& header : headers) entry.header_names.push_back(header.first);
  const std::size_t length = body ? body->size() : declared_length;

  auto finish = [&](NoteAnswer answer) {
    entry.status = answer.delivery == Delivery::drop ? 0 : answer.status;
    log(std::string(method) + " " + std::string(path) + " " + std::to_string(answer.status) +
        " " + std::to_string(length) + " bytes");
    if (options_.keep_requests) log_.push_back(std::move(entry));
    return answer;
  };

  std::lock_guard lock(mutex_);
  if (path != kNotesPath) return finish(plain(404));
  const bool is_get = method == "GET";
  if (!is_get && method != "PUT") return finish(plain(405));

  const auto token_view = bearer_token(headers);
  if (!token_view || !well_formed_token(*token_view) ||
      std::find(revoked_.begin(), revoked_.end(), *token_view) != revoked_.end()) {
    return finish(plain(401));
  }
  const std::string token(*token_view);
  // A loaded note is known by its digest until its token shows up again.
  if (notes_.find(token) == notes_.end()) {
    auto loaded = notes_.find("sha256:" + sha256_hex(token));
    if (loaded != notes_.end()) {
      notes_[token] = std::move(loaded->second);
      notes_.erase(loaded);
    }
  }

  if (length > options_.body_limit || !body) return finish(plain(413));

  const std::optional<NoteFault> fault = next_fault_locked(method);
  using Kind = NoteFault::Kind;
  if (fault && fault->kind == Kind::status) return finish(plain(fault->status));
  if (fault && fault->kind == Kind::drop_before) {
    NoteAnswer dropped = plain(0);
    dropped.delivery = Delivery::drop;
    return finish(dropped);
  }

  StoredNoteVersion current;
  if (auto it = notes_.find(token); it != notes_.end() && !it->second.empty()) {
    current = it->second.back();
  } else {
    current.updated_at = "";
  }

  if (!is_get) {
    auto parsed = strict_json::Object::parse(*body);
    if (!parsed.ok()) return finish(plain(400));
    auto content = parsed.value().string("content");
    auto base_version = parsed.value().u64("base_version");
    if (!content.ok() || !base_version.ok()) return finish(plain(400));
    entry.base_version = base_version.value();
    entry.content_length = content.value().size();
    entry.content_digest = sha256_hex(content.value());
    StoredNoteVersion next{std::move(content).value(), current.version + 1, rfc3339_now()};
    if (!persist_locked(token, next)) return finish(plain(500));
    entry.assigned_version = next.version;
    auto& versions = notes_[token];
    if (!options_.keep_history) versions.clear();
    versions.push_back(next);
    current = std::move(next);
  }

  NoteAnswer answer{200, note_json(current), Delivery::now, {}};
  if (!fault) return finish(std::move(answer));
  switch (fault->kind) {
    case Kind::delay:
      answer.delivery = Delivery::after_delay;
      answer.delay = fault->delay;
      break;
    case Kind::hold:
      answer.delivery = Delivery::hold;
      break;
    case Kind::drop_after:
      answer.delivery = Delivery::drop;
      break;
    case Kind::empty_204:
      answer.status = 204;
      answer.body.clear();
      break;
    case Kind::truncated_body:
      answer.body.resize(answer.body.size() / 2);
      break;
    case Kind::second_object:
      answer.body += "{}";
      break;
    case Kind::missing_key:
      answer.body = strict_json::Writer()
                        .string("content", current.content)
                        .string("updated_at", current.updated_at)
                        .finish()
                        .value_or("");
      break;
    case Kind::status:
    case Kind::drop_before:
      break;
  }
  return finish(std::move(answer));
}

}  // namespace devservice
