#include "devservice/make_release.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "lib/strict_json/strict_json.h"
#include "updater/version.h"

namespace devservice {
namespace {

namespace fs = std::filesystem;
using Error = std::string;

// The DER of a PKCS#8 Ed25519 private key: this fixed prefix, then the 32-byte seed.
constexpr std::array<unsigned char, 16> kPkcs8Prefix = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30,
                                                        0x05, 0x06, 0x03, 0x2b, 0x65, 0x70,
                                                        0x04, 0x22, 0x04, 0x20};

result::Result<std::string, Error> read_file(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return result::Err{Error("cannot read " + path)};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > limit) return result::Err{Error(path + " is too large")};
  return text;
}

bool set_unix_mode(zip_t* za, zip_int64_t index, mode_t mode) {
  return zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0,
                                          ZIP_OPSYS_UNIX,
                                          static_cast<zip_uint32_t>(mode) << 16) == 0;
}

// Adds `dir` (a folder of the bundle) and everything below it, in name order, as entries
// under `prefix`.
result::Result<void, Error> add_tree(zip_t* za, const fs::path& dir, const std::string& prefix,
                                     const fs::path& bundle_root) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) entries.push_back(entry);
  if (ec) return result::Err{Error("cannot list " + dir.string())};
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    const std::string name = prefix + entry.path().filename().string();
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) {
      return result::Err{Error("cannot read " + entry.path().string())};
    }
    if (S_ISLNK(st.st_mode)) {
      std::error_code lec;
      const fs::path target = fs::read_symlink(entry.path(), lec);
      const fs::path resolved = (entry.path().parent_path() / target).lexically_normal();
      const auto rel = resolved.lexically_relative(bundle_root);
      if (lec || target.is_absolute() || rel.empty() || *rel.begin() == "..") {
        return result::Err{Error("link leaves the bundle: " + entry.path().string())};
      }
      const std::string text = target.string();
      zip_source_t* src = zip_source_buffer(za, ::strdup(text.c_str()), text.size(), 1);
      if (src == nullptr) return result::Err{Error("out of memory")};
      const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        zip_source_free(src);
        return result::Err{Error("cannot add " + name)};
      }
      zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
      if (!set_unix_mode(za, index, S_IFLNK | 0777)) return result::Err{Error("cannot set mode")};
    } else if (S_ISDIR(st.st_mode)) {
      const zip_int64_t index = zip_dir_add(za, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
      if (index < 0 || !set_unix_mode(za, index, S_IFDIR | (st.st_mode & 07777))) {
        return result::Err{Error("cannot add " + name)};
      }
      auto below = add_tree(za, entry.path(), name + "/", bundle_root);
      if (!below.ok()) return below;
    } else if (S_ISREG(st.st_mode)) {
      // Read from disk while the archive is written, not held in memory.
      zip_source_t* src = zip_source_file(za, entry.path().c_str(), 0, -1);
      if (src == nullptr) return result::Err{Error("cannot read " + entry.path().string())};
      const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        zip_source_free(src);
        return result::Err{Error("cannot add " + name)};
      }
      zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
      if (!set_unix_mode(za, index, S_IFREG | (st.st_mode & 07777))) {
        return result::Err{Error("cannot set mode")};
      }
    } else {
      return result::Err{Error("not a file, folder or link: " + entry.path().string())};
    }
  }
  return result::Result<void, Error>();
}

result::Result<void, Error> write_zip(const fs::path& bundle, const std::string& out) {
  int err = 0;
  zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (za == nullptr) return result::Err{Error("cannot create " + out)};
  const zip_int64_t root = zip_dir_add(za, "Velmorant.app/", ZIP_FL_ENC_UTF_8);
  struct stat st {};
  ::stat(bundle.c_str(), &st);
  if (root < 0 || !set_unix_mode(za, root, S_IFDIR | (st.st_mode & 07777))) {
    zip_discard(za);
    return result::Err{Error("cannot add the bundle folder")};
  }
  auto added = add_tree(za, bundle, "Velmorant.app/", bundle);
  if (!added.ok()) {
    zip_discard(za);
    return added;
  }
  if (zip_close(za) != 0) {
    const std::string why = zip_strerror(za);
    zip_discard(za);
    return result::Err{Error("cannot write " + out + ": " + why)};
  }
  return result::Result<void, Error>();
}

}  // namespace

// Signs the file's bytes, read through a memory map.
result::Result<std::string, std::string> sign_file(const std::string& path, const std::string& seed) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return result::Err{Error("cannot read " + path)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return result::Err{Error("cannot read " + path)};
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (data == MAP_FAILED) return result::Err{Error("cannot map " + path)};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  crypto_sign_detached(sig, nullptr, static_cast<const unsigned char*>(data), size, sk);
  sodium_memzero(sk, sizeof sk);
  ::munmap(data, size);
  char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, sig, sizeof sig, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return std::string(text);
}

namespace {

result::Result<void, Error> write_atomically(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return result::Err{Error("cannot write " + tmp.string())};
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return result::Err{Error("cannot write " + path.string())};
  return result::Result<void, Error>();
}

}  // namespace

result::Result<std::string, std::string> read_private_key_seed(const std::string& pem_text) {
  constexpr std::string_view kBegin = "-----BEGIN PRIVATE KEY-----";
  constexpr std::string_view kEnd = "-----END PRIVATE KEY-----";
  const auto begin = pem_text.find(kBegin);
  const auto end = pem_text.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    return result::Err{Error("not a PKCS#8 PEM private key")};
  }
  const std::string body = pem_text.substr(begin + kBegin.size(), end - begin - kBegin.size());
  std::array<unsigned char, 64> der{};
  std::size_t der_len = 0;
  if (sodium_base642bin(der.data(), der.size(), body.data(), body.size(), " \r\n\t", &der_len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      der_len != kPkcs8Prefix.size() + 32 ||
      !std::equal(kPkcs8Prefix.begin(), kPkcs8Prefix.end(), der.begin())) {
    sodium_memzero(der.data(), der.size());
    return result::Err{Error("not an Ed25519 private key in PKCS#8 form")};
  }
  std::string seed(reinterpret_cast<const char*>(der.data() + kPkcs8Prefix.size()), 32);
  sodium_memzero(der.data(), der.size());
  return seed;
}

result::Result<Release, std::string> make_release(const ReleaseOptions& options) {
  if (sodium_init() < 0) return result::Err{Error("libsodium cannot start")};
  const fs::path bundle(options.bundle);
  auto version_text = read_file((bundle / "Contents/Resources/version").string(), 64);
  if (!version_text.ok()) return result::Err{version_text.error()};
  std::string_view text = version_text.value();
  if (text.ends_with('\n')) text.remove_suffix(1);
  auto version = updater::Version::parse(text);
  if (!version.ok()) {
    return result::Err{Error("the bundle's version is not a version: " + version.error().text())};
  }
  auto pem = read_file(options.private_key, 4096);
  if (!pem.ok()) return result::Err{pem.error()};
  auto seed = read_private_key_seed(pem.value());
  sodium_memzero(pem.value().data(), pem.value().size());
  if (!seed.ok()) return result::Err{seed.error()};

  std::error_code ec;
  fs::create_directories(options.out_dir, ec);
  Release release;
  release.version = version.value().text();
  const std::string file_name = "Velmorant-" + release.version + ".app.zip";
  release.archive_path = (fs::path(options.out_dir) / file_name).string();
  release.app_zip_url =
      options.archive_url.empty() ? "/macos/artifact/" + file_name : options.archive_url;

  auto zipped = write_zip(bundle, release.archive_path);
  if (!zipped.ok()) {
    sodium_memzero(seed.value().data(), seed.value().size());
    return result::Err{zipped.error()};
  }
  auto signature = sign_file(release.archive_path, seed.value());
  sodium_memzero(seed.value().data(), seed.value().size());
  if (!signature.ok()) return result::Err{signature.error()};
  release.signature_b64 = signature.value();

  strict_json::Writer latest;
  latest.string("version", release.version)
      .string("app_zip_url", release.app_zip_url)
      .string("signature_b64", release.signature_b64);
  auto json = latest.finish();
  if (!json.ok()) return result::Err{Error("cannot write latest.json: " + json.error().text())};
  auto written = write_atomically(fs::path(options.out_dir) / "latest.json", json.value());
  if (!written.ok()) return result::Err{written.error()};
  return release;
}

}  // namespace devservice
