// Zarnit: the helper library's one object. It reads QR codes in camera frames, verifies the
// signature of a downloaded update archive and extracts a zip archive into a folder.
//
// A value without mutable state: one object may be shared and called from several threads at
// once. Every call runs synchronously on the caller's thread. Failures are ZarnitError values,
// never exceptions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result/result.h"
#include "zarnit-core/camera_frame.h"
#include "zarnit-core/zarnit_error.h"

namespace zarnit {

struct ZarnitOptions {
  // A PEM file holding the update verification key, read at every verify_signature call.
  // Empty: the key chosen when the library was built (the VELMORANT_UPDATE_PUBLIC_KEY setting).
  std::string update_key_path;
};

// The PEM text of the update verification key chosen when the library was built.
std::string_view built_in_update_key_pem();

class Zarnit {
 public:
  Zarnit() = default;
  explicit Zarnit(ZarnitOptions options) : options_(std::move(options)) {}

  // The text of the QR code in the frame; none for an unusable frame, when no code is found or
  // readable, or when its text is empty.
  std::optional<std::string> decode_qr(const CameraFrameView& frame) const;
  std::optional<std::string> decode_qr(const CameraFrame& frame) const {
    return decode_qr(frame.view());
  }

  // Checks the Ed25519 signature (URL-safe Base64 without padding) of the file's bytes
  // against the update verification key: Io when the file cannot be read, InvalidEncoding for
  // a malformed signature text, BadSignature otherwise when it does not verify.
  result::Result<void, ZarnitError> verify_signature(const std::string& artifact_path,
                                                     std::string_view signature_b64) const;

  // Extracts the zip archive into the folder, keeping every entry inside it; any failure is Io
  // and what was extracted before it stays.
  result::Result<void, ZarnitError> unzip(const std::string& src_zip,
                                          const std::string& dest_dir) const;

  // The names the shell calls them by.
  std::optional<std::string> decodeQr(const CameraFrameView& frame) const {
    return decode_qr(frame);
  }
  std::optional<std::string> decodeQr(const CameraFrame& frame) const { return decode_qr(frame); }
  result::Result<void, ZarnitError> verifySignature(const std::string& artifactPath,
                                                    std::string_view signatureB64) const {
    return verify_signature(artifactPath, signatureB64);
  }

 private:
  ZarnitOptions options_;
};

}  // namespace zarnit
