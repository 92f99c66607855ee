// Ed25519 key pairs and signatures made for tests, with the key written as the 113-byte PEM
// public-key block that verification reads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zarnit::testing {

struct TestKeyPair {
  std::array<uint8_t, 32> public_key{};
  std::array<uint8_t, 64> secret_key{};  // libsodium's form: seed, then public key

  std::array<uint8_t, 64> sign(std::span<const uint8_t> message) const;
  std::string sign_b64(std::string_view message) const;  // URL-safe, no padding
};

TestKeyPair make_key_pair();  // random
TestKeyPair key_pair_from_seed(const std::array<uint8_t, 32>& seed);

// "-----BEGIN PUBLIC KEY-----", the SubjectPublicKeyInfo in standard Base64, the end line.
std::string public_key_pem(std::span<const uint8_t> public_key);

std::string to_b64url(std::span<const uint8_t> bytes);  // URL-safe, no padding
std::string to_b64(std::span<const uint8_t> bytes);     // standard, padded

}  // namespace zarnit::testing
