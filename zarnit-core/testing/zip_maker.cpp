/*
 * Builds zip archives with libzip, one entry per chained call. file, folder and link all put Unix
 * mode bits in the high 16 bits of the external attributes. file and link go through raw and then
 * adjust the entry just added, found as the last index. Nothing reaches disk until close(), and an
 * archive that is never closed is discarded by the destructor. corrupt_stored_content then damages
 * a finished archive by flipping one bit of its stored data.
 */
#include "zarnit-core/testing/zip_maker.h"

#include <zip.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zarnit::testing {
namespace {

[[noreturn]] void fail(zip_t* z, const std::string& what) {
  throw std::runtime_error(what + ": " + (z ? zip_strerror(z) : "libzip"));
}

}  // namespace

ZipMaker::ZipMaker(const std::string& path) : path_(path) {
  int error = 0;
  // ZIP_TRUNCATE replaces any archive already at the path instead of adding to it.
  archive_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive_ == nullptr) throw std::runtime_error("cannot create " + path);
}

ZipMaker::~ZipMaker() {
  if (archive_ != nullptr) zip_discard(archive_);
}

ZipMaker& ZipMaker::raw(std::string_view name, std::string_view content, uint8_t made_on,
                        uint32_t attributes) {
  // The content is copied: libzip reads sources only when the archive is closed. An empty
  // buffer is not owned by libzip, so none is made.
  char* copy = nullptr;
  if (!content.empty()) {
    copy = static_cast<char*>(malloc(content.size()));
    content.copy(copy, content.size());
  }
  // freep = 1 hands the buffer to libzip, which frees it along with the source.
  zip_source_t* src = zip_source_buffer(archive_, copy, content.size(), /*freep=*/1);
  if (src == nullptr) {
    free(copy);
    fail(archive_, "source");
  }
  const std::string n(name);
  const zip_int64_t index = zip_file_add(archive_, n.c_str(), src, ZIP_FL_ENC_UTF_8);
  // A failed add leaves the source with the caller, so it is freed here before throwing.
  if (index < 0) {
    zip_source_free(src);
    fail(archive_, "add " + n);
  }
  if (zip_file_set_external_attributes(archive_, static_cast<zip_uint64_t>(index), 0, made_on,
                                       attributes) != 0) {
    fail(archive_, "attributes " + n);
  }
  return *this;
}

ZipMaker& ZipMaker::file(std::string_view name, std::string_view content, uint32_t mode,
                         bool deflate) {
  // Example: mode 0100644 becomes attributes 0x81A40000.
  raw(name, content, ZIP_OPSYS_UNIX, mode << 16);
  // zip_file_add appends, so the entry just added has the highest index.
  const auto index = static_cast<zip_uint64_t>(zip_get_num_entries(archive_, 0) - 1);
  if (zip_set_file_compression(archive_, index, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
    fail(archive_, "compression");
  }
  return *this;
}

ZipMaker& ZipMaker::folder(std::string_view name, uint32_t mode) {
  const std::string n(name);
  const zip_int64_t index = zip_dir_add(archive_, n.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) fail(archive_, "add folder " + n);
  if (zip_file_set_external_attributes(archive_, static_cast<zip_uint64_t>(index), 0,
                                       ZIP_OPSYS_UNIX, mode << 16) != 0) {
    fail(archive_, "attributes " + n);
  }
  return *this;
}

ZipMaker& ZipMaker::link(std::string_view name, std::string_view target) {
  // 0120777 is the Unix symlink type with all permission bits set; the link target becomes the
  // entry's content.
  raw(name, target, ZIP_OPSYS_UNIX, 0120777u << 16);
  const auto index = static_cast<zip_uint64_t>(zip_get_num_entries(archive_, 0) - 1);
  // Links are stored, not deflated, so the target bytes appear verbatim in the archive.
  zip_set_file_compression(archive_, index, ZIP_CM_STORE, 0);
  return *this;
}

void ZipMaker::close() {
  if (zip_close(archive_) != 0) fail(archive_, "close " + path_);
  // archive_ is cleared only after a successful close. If zip_close fails, it stays set and the
  // destructor discards it.
  archive_ = nullptr;
}

void corrupt_stored_content(const std::string& path, std::string_view content) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Only the first match is changed, and the text must appear verbatim in the file. The entry
  // therefore has to be stored rather than deflated, as crc_mismatch.zip's "bad" entry is.
  const size_t at = bytes.find(content);
  if (at == std::string::npos) throw std::runtime_error("content not found in " + path);
  // Flipping one bit keeps the size unchanged but makes the data disagree with the entry's CRC.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zarnit::testing
