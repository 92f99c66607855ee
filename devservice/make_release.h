// make_release: packs an application bundle into a signed release that the local service can
// publish. The archive holds the bundle under "Velmorant.app/" (folders, regular files with
// their Unix modes, relative links inside the bundle kept as links), files streamed from disk;
// the Ed25519 signature covers the archive's bytes. Written into the release folder:
// "Velmorant-<version>.app.zip" and "latest.json" {"version", "app_zip_url", "signature_b64"}.
//
// The private key is a PKCS#8 PEM file as `openssl genpkey -algorithm ed25519` writes it; it
// is read, used and wiped, never copied anywhere.
#pragma once

#include <string>

#include "lib/result/result.h"

namespace devservice {

struct ReleaseOptions {
  std::string bundle;       // the Velmorant.app folder; its version is read from it
  std::string private_key;  // PKCS#8 PEM file of the Ed25519 signing key
  std::string out_dir;      // the release folder, created when missing
  // The URL written as app_zip_url: empty means the path the local service serves the
  // archive at ("/macos/artifact/<file name>").
  std::string archive_url;
};

struct Release {
  std::string version;       // text form
  std::string archive_path;  // inside out_dir
  std::string signature_b64;
  std::string app_zip_url;
};

// The error is a sentence for the command line.
result::Result<Release, std::string> make_release(const ReleaseOptions& options);

// The URL-safe Base64 (no padding) Ed25519 signature of the file's bytes with the key of
// `seed` (32 bytes).
result::Result<std::string, std::string> sign_file(const std::string& path,
                                                   const std::string& seed);

// The seed of an Ed25519 private key in PKCS#8 PEM ("-----BEGIN PRIVATE KEY-----"), or an
// error. Exposed for tests.
result::Result<std::string, std::string> read_private_key_seed(const std::string& pem_text);

}  // namespace devservice
