// Ed25519 verification of an update archive against the update verification key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result/result.h"
#include "zarnit-core/zarnit_error.h"

namespace zarnit {

using PublicKey = std::array<uint8_t, 32>;
using Signature = std::array<uint8_t, 64>;

// The key in a PEM public-key block: the lines that do not begin with "-----" (a carriage
// return before a line feed is dropped), joined, trimmed, decoded as standard Base64 with
// padding. The result must be exactly the 44-byte DER SubjectPublicKeyInfo of an Ed25519 key
// (the fixed 12-byte prefix, then the 32 key bytes); anything else is no key.
std::optional<PublicKey> parse_update_key(std::string_view pem);

// The 64 signature bytes of URL-safe Base64 without padding; none for padding, characters
// outside that alphabet, non-zero spare bits or any length but 64 bytes.
std::optional<Signature> decode_signature_text(std::string_view signature_b64);

// Where the key comes from: the PEM text itself, or a file holding it that is read now.
struct KeySource {
  std::string_view pem_text;  // used when pem_path is empty
  std::string pem_path;
};

// Io when the artifact cannot be read (whatever the signature text), then InvalidEncoding for
// a malformed signature text, then BadSignature when the key is not usable or the strict
// Ed25519 check (canonical S, no small-order R or key, cofactorless equation) fails.
result::Result<void, ZarnitError> verify_file_signature(const std::string& artifact_path,
                                                       std::string_view signature_b64,
                                                       const KeySource& key);

}  // namespace zarnit
