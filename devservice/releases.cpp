/*
 * Maps a GET under kReleasePrefix to a file of the release folder. The name after the prefix must
 * be a plain file name and lstat must show a regular file, or the answer keeps its default 404. A
 * found file takes the head of one of two fault queues under the lock, latest.json's or the
 * archives', and that fault shapes the answer: a status alone, a shortened length, or a drop
 * point. latest.json is read whole into the body, while an archive goes back as a path and length
 * for the wrapper to stream.
 */
#include "devservice/releases.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace devservice {
namespace {

// A plain file name of the release folder: no separator, not hidden, not "." or "..".
bool plain_file_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<ReleaseAnswer> Releases::answer(std::string_view method, std::string_view path) {
  // Only paths outside the prefix return nullopt; every release path gets an answer, even a
  // refused one.
  if (!path.starts_with(kReleasePrefix)) return std::nullopt;
  const std::string_view name = path.substr(kReleasePrefix.size());
  ReleaseAnswer out;
  if (method != "GET" || !folder_ || !plain_file_name(name)) return out;
  const std::filesystem::path file = *folder_ / std::string(name);
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the folder is refused as not regular, and
  // so is a subfolder.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;

  std::optional<ReleaseFault> fault;
  {
    std::lock_guard lock(mutex_);
    // Counted before the fault is taken, so requests answered by a status fault count too.
    if (name == "latest.json") ++metadata_requests_;
    std::deque<ReleaseFault>& queue = name == "latest.json" ? metadata_faults_ : faults_;
    if (!queue.empty()) {
      fault = queue.front();
      queue.pop_front();
    }
  }
  if (fault && fault->kind == ReleaseFault::Kind::status) {
    out.status = fault->status;
    return out;
  }
  out.status = 200;
  out.length = static_cast<std::uint64_t>(st.st_size);
  if (name == "latest.json") {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    out.body = text.str();
    out.content_type = "application/json";
  } else {
    out.file = file;
    out.content_type = "application/zip";
    std::lock_guard lock(mutex_);
    ++archives_served_;
  }
  // Example: a 10-byte file with bytes 4 gives length 4. Only latest.json has a body to trim; an
  // archive is streamed up to that length.
  if (fault && fault->kind == ReleaseFault::Kind::short_body) {
    out.length = std::min(out.length, fault->bytes);
    if (out.body.size() > out.length) out.body.resize(out.length);
  }
  if (fault && fault->kind == ReleaseFault::Kind::drop_after) out.drop_after = fault->bytes;
  return out;
}

void Releases::advertise(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  advertised_ = std::move(version);
}

std::optional<std::string> Releases::advertised() const {
  std::lock_guard lock(mutex_);
  return advertised_;
}

void Releases::push_fault(ReleaseFault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void Releases::push_metadata_fault(ReleaseFault fault) {
  std::lock_guard lock(mutex_);
  metadata_faults_.push_back(fault);
}

std::uint64_t Releases::metadata_requests() const {
  std::lock_guard lock(mutex_);
  return metadata_requests_;
}

std::uint64_t Releases::archives_served() const {
  std::lock_guard lock(mutex_);
  return archives_served_;
}

}  // namespace devservice
