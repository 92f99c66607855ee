// Ed25519 key pairs in the PEM forms the release tool and the helper library read, made fresh
// for a test run (never written into the source tree).
#pragma once

#include <string>

namespace devservice::testing {

struct PemKeyPair {
  std::string private_pem;  // PKCS#8, as `openssl genpkey -algorithm ed25519` writes it
  std::string public_pem;   // SubjectPublicKeyInfo, as the update verification key is kept
};

PemKeyPair generate_pem_key_pair();

// Writes `text` to `path` with mode 0600.
void write_private_file(const std::string& path, const std::string& text);

}  // namespace devservice::testing
