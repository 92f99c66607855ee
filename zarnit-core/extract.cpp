#include "zarnit-core/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "zarnit-core/dir_chain.h"
#include "zarnit-core/entry_rules.h"
#include "zarnit-core/wire.h"

namespace zarnit {
namespace {

using Kind = ExtractFailure::Kind;
using Parts = std::vector<std::string>;

constexpr size_t kCopyBufferSize = 1 << 20;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct Entry {
  std::string name;
  std::optional<uint32_t> mode;
};

result::Result<ZipHandle, ExtractFailure> open_archive(const std::string& path) {
  const ExtractFailure failure{Kind::open_archive, {}};
  // Opened here so that a FIFO or device is refused instead of read or waited on.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return result::Err{failure};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return result::Err{failure};
  }
  int error = 0;
  zip_t* archive = zip_fdopen(fd.get(), ZIP_RDONLY, &error);
  if (archive == nullptr) return result::Err{failure};
  fd.release();  // owned by the archive now
  return ZipHandle(archive);
}

std::optional<Entry> read_entry_header(zip_t* archive, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
    return std::nullopt;
  }
  zip_uint8_t made_on = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &made_on, &attributes) != 0) {
    return std::nullopt;
  }
  return Entry{st.name, entry_mode(made_on, attributes)};
}

// One extraction run: the archive, the destination's handle and the folder modes that wait for
// the end. Confined to the calling thread.
class Extraction {
 public:
  Extraction(zip_t* archive, int dest_fd) : archive_(archive), dirs_(dest_fd) {}

  result::Result<void, ExtractFailure> run() {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    if (count < 0) return result::Err{ExtractFailure{Kind::open_archive, {}}};
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
      auto entry = read_entry_header(archive_, i);
      if (!entry) return result::Err{ExtractFailure{Kind::open_archive, {}}};
      entries.push_back(std::move(*entry));
    }

    result::Result<void, ExtractFailure> outcome;
    for (zip_uint64_t i = 0; i < entries.size() && outcome.ok(); ++i) {
      outcome = extract_entry(i, entries[i]);
    }
    // Applied also after a failure: the folders made so far get the modes they would have had.
    auto modes = apply_folder_modes();
    if (!outcome.ok()) return outcome;
    return modes;
  }

 private:
  result::Result<void, ExtractFailure> extract_entry(zip_uint64_t index, const Entry& entry) {
    const auto fail = [&](Kind kind) { return result::Err{ExtractFailure{kind, entry.name}}; };
    auto parts = entry_path_parts(entry.name);
    if (!parts) return fail(Kind::unsafe_path);

    if (is_folder_name(entry.name)) {
      if (dirs_.open(*parts, /*create=*/true) < 0) return fail(folder_failure_kind());
      if (entry.mode) folder_modes_.push_back({*parts, permission_bits(*entry.mode)});
      return {};
    }

    const std::span<const std::string> folder(parts->data(), parts->size() - 1);
    const std::string& leaf = parts->back();
    const int parent = dirs_.open(folder, /*create=*/true);
    if (parent < 0) return fail(folder_failure_kind());

    if (is_symlink_mode(entry.mode)) {
      std::string target;
      if (!read_link_target(index, target)) return fail(Kind::unsafe_link);
      if (!is_valid_utf8(target) || !link_target_stays_inside(folder, target)) {
        return fail(Kind::unsafe_link);
      }
      remove_tree_at(parent, leaf);
      const bool made = ::symlinkat(target.c_str(), parent, leaf.c_str()) == 0;
      dirs_.forget();  // a folder tree may have gone, and `parent` with it
      return made ? result::Result<void, ExtractFailure>() : fail(Kind::write);
    }
    return write_file(index, entry, parent, leaf);
  }

  // A folder that could not be opened or made: a link on the way (a no-follow open of a link
  // fails with ELOOP), or a plain failure such as a file in the way.
  static Kind folder_failure_kind() { return errno == ELOOP ? Kind::through_link : Kind::write; }

  // Reads a link entry's content; false when it cannot be read or is longer than any target
  // the system allows.
  bool read_link_target(zip_uint64_t index, std::string& target) {
    ZipFileHandle file(zip_fopen_index(archive_, index, 0));
    if (!file) return false;
    char buf[PATH_MAX];
    // Read to the end, so the CRC-32 is checked, but never keep more than PATH_MAX bytes.
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
      if (n < 0) return false;
      if (n == 0) return true;
      target.append(buf, static_cast<size_t>(n));
      if (target.size() >= PATH_MAX) return false;
    }
  }

  result::Result<void, ExtractFailure> write_file(zip_uint64_t index, const Entry& entry,
                                                  int parent, const std::string& leaf) {
    const auto fail = [&](Kind kind) { return result::Err{ExtractFailure{kind, entry.name}}; };
    ZipFileHandle file(zip_fopen_index(archive_, index, 0));
    if (!file) return fail(Kind::read_entry);

    ::unlinkat(parent, leaf.c_str(), 0);  // a failure shows when creating
    Fd out(::openat(parent, leaf.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (!out.valid()) return fail(errno == ELOOP ? Kind::through_link : Kind::write);

    if (buffer_.empty()) buffer_.resize(kCopyBufferSize);
    for (;;) {
      // A CRC-32 mismatch shows as an error on the read that reaches the end.
      const zip_int64_t n = zip_fread(file.get(), buffer_.data(), buffer_.size());
      if (n < 0) return fail(Kind::read_entry);
      if (n == 0) break;
      if (!write_all(out.get(), buffer_.data(), static_cast<size_t>(n))) return fail(Kind::write);
    }
    if (entry.mode && ::fchmod(out.get(), permission_bits(*entry.mode)) != 0) {
      return fail(Kind::write);
    }
    if (::close(out.release()) != 0) return fail(Kind::write);
    return {};
  }

  static bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Deepest folders first, so a folder made unreadable does not hide the ones inside it. A
  // folder that a later entry replaced by a link is skipped: its mode went with it.
  result::Result<void, ExtractFailure> apply_folder_modes() {
    std::stable_sort(folder_modes_.begin(), folder_modes_.end(),
                     [](const auto& a, const auto& b) { return a.parts.size() > b.parts.size(); });
    for (const auto& f : folder_modes_) {
      const int fd = dirs_.open(f.parts, /*create=*/false);
      if (fd < 0) continue;
      if (::fchmod(fd, f.mode) != 0) {
        std::string name;
        for (const auto& p : f.parts) name.append(p).append("/");
        return result::Err{ExtractFailure{Kind::write, name}};
      }
    }
    return {};
  }

  struct FolderMode {
    Parts parts;
    uint32_t mode;
  };

  zip_t* archive_;
  DirChain dirs_;
  std::vector<FolderMode> folder_modes_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

std::string describe(const ExtractFailure& failure) {
  switch (failure.kind) {
    case Kind::unsafe_path:
    case Kind::unsafe_link:
    case Kind::through_link:
      return "unsafe zip entry path: " + failure.entry;
    case Kind::open_archive:
      return "cannot open zip archive";
    case Kind::create_destination:
      return "cannot create destination folder";
    case Kind::write:
      return "cannot write zip entry: " + failure.entry;
    case Kind::read_entry:
      return "cannot read zip entry: " + failure.entry;
  }
  return "cannot extract zip archive";
}

result::Result<void, ExtractFailure> extract_archive(const std::string& src_zip,
                                                    const std::string& dest_dir) {
  auto archive = open_archive(src_zip);
  if (!archive.ok()) return result::Err{archive.error()};

  std::error_code ec;
  std::filesystem::create_directories(dest_dir, ec);
  Fd dest(::open(dest_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dest.valid()) return result::Err{ExtractFailure{Kind::create_destination, {}}};

  return Extraction(archive.value().get(), dest.get()).run();
}

}  // namespace zarnit
