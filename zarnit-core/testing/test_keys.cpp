/*
 * Wraps libsodium for tests: random or seeded Ed25519 key pairs, detached signatures, both Base64
 * variants, and the PEM public-key block that verification reads. Only the two key-pair makers
 * call init(), which throws if sodium_init fails.
 */
#include "zarnit-core/testing/test_keys.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace zarnit::testing {
namespace {

std::string to_base64(std::span<const uint8_t> bytes, int variant) {
  // The encoded length counts a terminating NUL, which sodium_bin2base64 writes and the resize
  // then drops. For example, 44 bytes give 61, then 60.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

void init() {
  // A failed sodium_init throws, so no key pair is made from an uninitialised library.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
}

}  // namespace

std::string to_b64url(std::span<const uint8_t> bytes) {
  return to_base64(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string to_b64(std::span<const uint8_t> bytes) {
  return to_base64(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::array<uint8_t, 64> TestKeyPair::sign(std::span<const uint8_t> message) const {
  std::array<uint8_t, 64> sig{};
  // The length out-parameter is null because a detached signature is always 64 bytes.
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret_key.data());
  return sig;
}

std::string TestKeyPair::sign_b64(std::string_view message) const {
  return to_b64url(sign({reinterpret_cast<const uint8_t*>(message.data()), message.size()}));
}

TestKeyPair make_key_pair() {
  init();
  TestKeyPair pair;
  crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
  return pair;
}

TestKeyPair key_pair_from_seed(const std::array<uint8_t, 32>& seed) {
  init();
  TestKeyPair pair;
  crypto_sign_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data());
  return pair;
}

std::string public_key_pem(std::span<const uint8_t> public_key) {
  // This is the same 12-byte prefix parse_update_key requires. A 32-byte key therefore gives 44
  // DER bytes and a 113-byte block; any other key length makes a block the parser rejects.
  std::vector<uint8_t> der = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                              0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  der.insert(der.end(), public_key.begin(), public_key.end());
  return "-----BEGIN PUBLIC KEY-----\n" + to_b64(der) + "\n-----END PUBLIC KEY-----\n";
}

}  // namespace zarnit::testing
