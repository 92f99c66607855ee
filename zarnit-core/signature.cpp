#include "zarnit-core/signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "zarnit-core/mapped_file.h"

namespace zarnit {
namespace {

// SEQUENCE { SEQUENCE { OID 1.3.101.112 }, BIT STRING (33 bytes, no unused bits) }
constexpr std::array<uint8_t, 12> kEd25519SpkiPrefix = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                        0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr size_t kSpkiSize = kEd25519SpkiPrefix.size() + 32;
// A key file is a 113-byte PEM block; anything past this bound is not one.
constexpr std::streamsize kMaxKeyFileSize = 64 * 1024;

void init_sodium_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails only when the system has no source of randomness, which verification never uses.
    if (sodium_init() < 0) return;
  });
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::optional<std::string> read_key_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(kMaxKeyFileSize) + 1, '\0');
  in.read(text.data(), kMaxKeyFileSize + 1);
  if (in.bad() || in.gcount() > kMaxKeyFileSize) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace

std::optional<PublicKey> parse_update_key(std::string_view pem) {
  std::string body;
  size_t start = 0;
  while (start <= pem.size()) {
    size_t end = pem.find('\n', start);
    if (end == std::string_view::npos) end = pem.size();
    std::string_view line = pem.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("-----")) body.append(line);
    start = end + 1;
  }
  const auto first = std::find_if_not(body.begin(), body.end(), is_space);
  const auto last = std::find_if_not(body.rbegin(), body.rend(), is_space).base();
  const std::string trimmed = first < last ? std::string(first, last) : std::string();

  init_sodium_once();
  std::array<uint8_t, kSpkiSize + 1> der{};  // one spare byte: a longer value fails to fit
  size_t der_len = 0;
  if (sodium_base642bin(der.data(), der.size(), trimmed.data(), trimmed.size(), nullptr,
                        &der_len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      der_len != kSpkiSize ||
      !std::equal(kEd25519SpkiPrefix.begin(), kEd25519SpkiPrefix.end(), der.begin())) {
    return std::nullopt;
  }
  PublicKey key;
  std::copy_n(der.begin() + kEd25519SpkiPrefix.size(), key.size(), key.begin());
  return key;
}

std::optional<Signature> decode_signature_text(std::string_view signature_b64) {
  init_sodium_once();
  std::array<uint8_t, 65> raw{};  // one spare byte: 65 decoded bytes must not pass as 64
  size_t len = 0;
  if (sodium_base642bin(raw.data(), raw.size(), signature_b64.data(), signature_b64.size(),
                        nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      len != 64) {
    return std::nullopt;
  }
  Signature sig;
  std::copy_n(raw.begin(), sig.size(), sig.begin());
  return sig;
}

result::Result<void, ZarnitError> verify_file_signature(const std::string& artifact_path,
                                                       std::string_view signature_b64,
                                                       const KeySource& key_source) {
  auto artifact = MappedFile::open(artifact_path);
  if (!artifact) return result::Err{ZarnitError::Io};

  const auto signature = decode_signature_text(signature_b64);
  if (!signature) return result::Err{ZarnitError::InvalidEncoding};

  std::optional<PublicKey> key;
  if (key_source.pem_path.empty()) {
    key = parse_update_key(key_source.pem_text);
  } else if (auto text = read_key_file(key_source.pem_path)) {
    key = parse_update_key(*text);
  }
  // A key that is missing or malformed verifies nothing.
  if (!key) return result::Err{ZarnitError::BadSignature};

  // libsodium's detached check is the strict form: it rejects S >= L, small-order R and A,
  // non-canonical A, and compares R without multiplying by the cofactor.
  const auto message = artifact->bytes();
  if (crypto_sign_verify_detached(signature->data(), message.data(), message.size(),
                                  key->data()) != 0) {
    return result::Err{ZarnitError::BadSignature};
  }
  return {};
}

}  // namespace zarnit
