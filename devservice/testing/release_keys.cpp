#include "devservice/testing/release_keys.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace devservice::testing {
namespace {

std::string pem_block(const char* label, const std::vector<unsigned char>& der) {
  std::vector<char> text(sodium_base64_ENCODED_LEN(der.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(text.data(), text.size(), der.data(), der.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return std::string("-----BEGIN ") + label + "-----\n" + text.data() + "\n-----END " + label +
         "-----\n";
}

}  // namespace

PemKeyPair generate_pem_key_pair() {
  if (sodium_init() < 0) std::abort();
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  crypto_sign_keypair(pk.data(), sk.data());
  std::vector<unsigned char> priv = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                     0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
  priv.insert(priv.end(), sk.begin(), sk.begin() + 32);  // the seed
  std::vector<unsigned char> pub = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                    0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  pub.insert(pub.end(), pk.begin(), pk.end());
  PemKeyPair pair{pem_block("PRIVATE KEY", priv), pem_block("PUBLIC KEY", pub)};
  sodium_memzero(sk.data(), sk.size());
  sodium_memzero(priv.data(), priv.size());
  return pair;
}

void write_private_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
}

}  // namespace devservice::testing
