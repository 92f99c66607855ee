/*
 * Checks Ed25519 signature verification end to end through a Zarnit built on a PEM key file, and
 * pins each outcome: success, BadSignature, InvalidEncoding or Io. The SignatureTest fixture gives
 * each test a fresh temporary folder holding a random key pair's PEM file at key_path_. Tests
 * rewrite files in that folder or repoint key_path_ before calling verify(), which always reads
 * whichever key path is current. Hand-built signatures exercise the strict checks: non-canonical
 * S, a small-order key and a small-order R. A last test parses the built-in key directly.
 */
#include "zarnit-core/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "zarnit-core/testing/test_keys.h"
#include "zarnit-core/zarnit.h"

namespace zarnit {
namespace {

namespace fs = std::filesystem;
using testing::public_key_pem;
using testing::TestKeyPair;
using testing::to_b64;
using testing::to_b64url;

// Reads two hex digits at a time. An odd final digit is dropped, an empty string gives no bytes
// (the first vector's empty message), and a non-hex pair makes std::stoi throw.
std::vector<uint8_t> from_hex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Copies by length, so zero bytes in the message survive into the string that write() stores.
std::string as_text(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name make the folder unique per process and per test, and remove_all
    // clears anything already at that path.
    dir_ = fs::temp_directory_path() /
           ("zarnit-sig-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    keys_ = testing::make_key_pair();
    // Every test starts with a working key file. Tests that need another key just point key_path_
    // elsewhere.
    key_path_ = write("key.pem", public_key_pem(keys_.public_key));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, std::string_view content) {
    const auto path = (dir_ / name).string();
    // Binary mode keeps the bytes exactly as given, which the carriage-return key case needs. The
    // temporary stream is flushed and closed at the end of this statement, before the path is
    // returned.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }

  result::Result<void, ZarnitError> verify(const std::string& path, std::string_view sig) {
    // A new Zarnit per call picks up the current key_path_, so a change made between calls takes
    // effect at once.
    return Zarnit(ZarnitOptions{key_path_}).verify_signature(path, sig);
  }

  fs::path dir_;
  TestKeyPair keys_;
  std::string key_path_;
};

using Outcome = result::Result<void, ZarnitError>;
// Default-constructed, this is the success value, the same one verify_file_signature returns with
// `return {}`.
const Outcome kValid;
const Outcome kBad = result::Err{ZarnitError::BadSignature};
const Outcome kEncoding = result::Err{ZarnitError::InvalidEncoding};
const Outcome kIo = result::Err{ZarnitError::Io};

TEST_F(SignatureTest, Rfc8032Vectors) {
  struct Case {
    std::string_view seed, public_key, message, signature;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  // The same two file names are rewritten for every case, so each iteration replaces the previous
  // key and message.
  for (const auto& c : cases) {
    const auto pk = from_hex(c.public_key);
    key_path_ = write("vector.pem", public_key_pem(pk));
    const auto artifact = write("vector.bin", as_text(from_hex(c.message)));
    const auto sig = from_hex(c.signature);
    EXPECT_EQ(verify(artifact, to_b64url(sig)), kValid) << c.public_key;
    auto flipped = sig;
    // Flipping the low bit of R's first byte keeps the text well-formed, so the outcome must be
    // BadSignature rather than InvalidEncoding.
    flipped[0] ^= 1;
    EXPECT_EQ(verify(artifact, to_b64url(flipped)), kBad) << c.public_key;
  }
}

TEST_F(SignatureTest, SignatureTextEncoding) {
  const auto artifact = write("a.zip", "archive bytes");
  const std::string good = keys_.sign_b64("archive bytes");
  // 64 bytes are 512 bits. At 6 bits a character that takes 86 characters, leaving 4 spare bits in
  // the last one.
  ASSERT_EQ(good.size(), 86u);
  std::string spare_bits = good;
  spare_bits.back() = good.back() == 'B' ? 'C' : 'B';  // neither has its low four bits zero
  const std::vector<uint8_t> zeros(65, 0);
  const auto with = [&](size_t at, char c) {
    std::string text = good;
    text[at] = c;
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    Outcome outcome;
  };
  // Only the last case decodes: its 64 zero bytes pass the Base64 checks and then fail
  // verification. 63 bytes give 84 characters and 65 give 87; the 65-byte text still fits the
  // decoder's spare byte and fails on length. The decoder is given no characters to ignore, so a
  // trailing line feed is rejected.
  const Case cases[] = {
      {"correct", good, kValid},
      {"trailing padding", good + "=", kEncoding},
      {"standard alphabet +", with(0, '+'), kEncoding},
      {"standard alphabet /", with(40, '/'), kEncoding},
      {"63 bytes", to_b64url(std::span(zeros).first(63)), kEncoding},
      {"65 bytes", to_b64url(std::span(zeros).first(65)), kEncoding},
      {"spare bits not zero", spare_bits, kEncoding},
      {"trailing line feed", good + "\n", kEncoding},
      {"empty", "", kEncoding},
      {"well-formed but wrong", to_b64url(std::span(zeros).first(64)), kBad},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(artifact, c.text), c.outcome) << c.what;
}

TEST_F(SignatureTest, UnreadableArtifactIsIoWhateverTheSignature) {
  const std::string missing = (dir_ / "missing.zip").string();
  const std::string sig = keys_.sign_b64("");
  // The artifact is opened before the signature text is decoded, so a missing file is Io even when
  // the text is not Base64.
  EXPECT_EQ(verify(missing, sig), kIo);
  EXPECT_EQ(verify(missing, "not base64 at all ="), kIo);
  EXPECT_EQ(verify(dir_.string(), sig), kIo);  // a folder is not a readable artifact
}

TEST_F(SignatureTest, MessageMustMatch) {
  const auto empty = write("empty.zip", "");
  const auto other = write("other.zip", "other bytes");
  // An empty file with a signature of the empty message verifies, so a zero-length artifact is not
  // treated as unreadable.
  EXPECT_EQ(verify(empty, keys_.sign_b64("")), kValid);
  EXPECT_EQ(verify(other, keys_.sign_b64("archive bytes")), kBad);
  EXPECT_EQ(verify(empty, testing::make_key_pair().sign_b64("")), kBad);  // another key
}

// S + L is the same scalar modulo the group order; a verifier that reduces S accepts it.
TEST_F(SignatureTest, RejectsNonCanonicalS) {
  const auto artifact = write("a.zip", "archive bytes");
  // Signs the 13 characters of the message, without its terminating NUL.
  auto sig = keys_.sign({reinterpret_cast<const uint8_t*>("archive bytes"), 13});
  const auto order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // sig[32..63] is S in little-endian order. The order's bytes are added from the least
  // significant byte up, with each carry passed into the next byte.
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  // S is below the order, so S plus the order stays well under 2^256 and no carry leaves the top
  // byte.
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(verify(artifact, to_b64url(sig)), kBad);
}

// With the identity as key, R the identity and S = 0 satisfy [S]B = R + [k]A for every message:
// a verifier that allows small-order keys accepts this "signature" of anything.
TEST_F(SignatureTest, RejectsASmallOrderKey) {
  const auto artifact = write("a.zip", "anything");
  // Only byte 0 is set to 1, so the key is the identity encoding the test's comment describes.
  std::array<uint8_t, 32> identity{1};
  key_path_ = write("identity.pem", public_key_pem(identity));
  // R gets the same identity encoding in its first 32 bytes, and S, the last 32 bytes, stays zero.
  std::array<uint8_t, 64> sig{1};
  EXPECT_EQ(verify(artifact, to_b64url(sig)), kBad);
}

// The key's owner can make R the identity: with S = k·a the equation [S]B = R + [k]A holds,
// so only the small-order check on R refuses it. The same construction with a proper R is
// accepted, which shows the arithmetic is right.
TEST_F(SignatureTest, RejectsASmallOrderR) {
  const std::string message = "archive bytes";
  const auto artifact = write("a.zip", message);
  std::array<uint8_t, 64> expanded{};
  // The first 32 bytes of the secret key are the seed. Hashing it and clamping the low half yields
  // the signing scalar, as Ed25519 key derivation does.
  crypto_hash_sha512(expanded.data(), keys_.secret_key.data(), 32);
  expanded[0] &= 248, expanded[31] &= 127, expanded[31] |= 64;
  std::array<uint8_t, 64> wide{};
  // scalar_reduce takes 64 bytes, so the clamped 32-byte scalar is zero-extended before it is
  // reduced modulo the group order.
  std::copy_n(expanded.begin(), 32, wide.begin());
  std::array<uint8_t, 32> a{};
  crypto_core_ed25519_scalar_reduce(a.data(), wide.data());

  // Builds R || S with k = SHA-512(R || A || message) reduced. S = r + k·a normally. With
  // identity_r, R is the identity encoding and S = k·a, because the identity corresponds to r = 0.
  const auto sign_with_r = [&](const std::array<uint8_t, 32>& r_scalar, bool identity_r) {
    std::array<uint8_t, 64> sig{};
    if (identity_r) {
      sig[0] = 1;
    } else {
      // noclamp encodes [r]B with r used as given, so the same r can go into S unchanged.
      EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(sig.data(), r_scalar.data()), 0);
    }
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    crypto_hash_sha512_update(&st, sig.data(), 32);
    crypto_hash_sha512_update(&st, keys_.public_key.data(), 32);
    crypto_hash_sha512_update(&st, reinterpret_cast<const uint8_t*>(message.data()), message.size());
    std::array<uint8_t, 64> h{};
    crypto_hash_sha512_final(&st, h.data());
    std::array<uint8_t, 32> k{}, ka{}, s{};
    crypto_core_ed25519_scalar_reduce(k.data(), h.data());
    crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
    if (identity_r) {
      s = ka;
    } else {
      crypto_core_ed25519_scalar_add(s.data(), r_scalar.data(), ka.data());
    }
    std::copy(s.begin(), s.end(), sig.begin() + 32);
    return to_b64url(sig);
  };
  std::array<uint8_t, 32> r{};
  crypto_core_ed25519_scalar_random(r.data());
  EXPECT_EQ(verify(artifact, sign_with_r(r, false)), kValid);
  EXPECT_EQ(verify(artifact, sign_with_r(r, true)), kBad);
}

TEST_F(SignatureTest, ConfiguredKeyForms) {
  const auto artifact = write("a.zip", "archive bytes");
  const std::string sig = keys_.sign_b64("archive bytes");
  const std::string pem = public_key_pem(keys_.public_key);
  // The header line is 27 characters, and 44 DER bytes encode to 60 Base64 characters, so this is
  // exactly the Base64 line. With its newline and the 25-character end line, the block is 27 + 60
  // + 1 + 25 = 113 bytes.
  const std::string b64 = pem.substr(27, 60);
  ASSERT_EQ(pem.size(), 113u);

  std::string crlf;
  // Rewrites every line feed as a carriage return followed by a line feed.
  for (char ch : pem) ch == '\n' ? crlf += "\r\n" : crlf += ch;
  // The outer lengths grow by 4 (0x2a to 0x2e, 0x21 to 0x25) to cover the 4 zeros placed before
  // the key. The 48-byte result cannot fit the parser's 45-byte decode buffer.
  std::vector<uint8_t> padded_der = {0x30, 0x2e, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65,
                                     0x70, 0x03, 0x25, 0x00, 0,    0,    0,    0};
  padded_der.insert(padded_der.end(), keys_.public_key.begin(), keys_.public_key.end());
  // This has the same 44-byte length as a valid key, so only the prefix comparison rejects it.
  std::vector<uint8_t> x25519_der = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                     0x2b, 0x65, 0x6e, 0x03, 0x21, 0x00};  // OID 1.3.101.110
  x25519_der.insert(x25519_der.end(), keys_.public_key.begin(), keys_.public_key.end());
  const auto wrap = [](const std::string& body) {
    return "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n";
  };
  struct Case {
    const char* what;
    std::optional<std::string> key_file;  // none: no file at the configured path
    Outcome outcome;
  };
  // The bare key decodes to 32 bytes, not 44. "Base64 without padding" drops the final '=': 44
  // bytes end in a 2-byte group padded with one '=', and the standard variant requires it.
  const Case cases[] = {
      {"the PEM block", pem, kValid},
      {"carriage returns", crlf, kValid},
      {"Base64 over two lines", wrap(b64.substr(0, 30) + "\n" + b64.substr(30)), kValid},
      {"white space around the Base64", wrap("  " + b64 + " \t"), kValid},
      {"no key file", std::nullopt, kBad},
      {"empty key file", "", kBad},
      {"bare 32-byte key", wrap(to_b64(keys_.public_key)), kBad},
      {"key after 16 extra bytes", wrap(to_b64(padded_der)), kBad},
      {"another algorithm's prefix", wrap(to_b64(x25519_der)), kBad},
      {"Base64 without padding", wrap(b64.substr(0, 59)), kBad},
  };
  for (const auto& c : cases) {
    key_path_ = (dir_ / "configured.pem").string();
    // Removing the file first makes the "no key file" case real, since earlier cases wrote this
    // file.
    fs::remove(key_path_);
    if (c.key_file) write("configured.pem", *c.key_file);
    EXPECT_EQ(verify(artifact, sig), c.outcome) << c.what;
  }
}

TEST(BuiltInUpdateKey, IsAWellFormedEd25519Block) {
  // 113 bytes is the size public_key_pem gives for one 32-byte key. The decoded key must also be a
  // valid curve point.
  EXPECT_EQ(built_in_update_key_pem().size(), 113u);
  const auto key = parse_update_key(built_in_update_key_pem());
  ASSERT_TRUE(key);
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(key->data()), 1);
}

}  // namespace
}  // namespace zarnit
