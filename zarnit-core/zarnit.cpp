/*
 * Connects the Zarnit object to the QR, signature and extraction routines, passing inputs through
 * and handing each result back to the caller.
 */
#include "zarnit-core/zarnit.h"

#include "zarnit-core/extract.h"
#include "zarnit-core/qr_decode.h"
#include "zarnit-core/signature.h"

namespace zarnit {

std::optional<std::string> Zarnit::decode_qr(const CameraFrameView& frame) const {
  return decode_qr_frame(frame);
}

result::Result<void, ZarnitError> Zarnit::verify_signature(const std::string& artifact_path,
                                                           std::string_view signature_b64) const {
  return verify_file_signature(artifact_path, signature_b64,
                               KeySource{built_in_update_key_pem(), options_.update_key_path});
}

result::Result<void, ZarnitError> Zarnit::unzip(const std::string& src_zip,
                                                const std::string& dest_dir) const {
  // The extractor's failure detail is dropped: whatever went wrong, the caller sees only Io.
  if (!extract_archive(src_zip, dest_dir).ok()) return result::Err{ZarnitError::Io};
  return {};
}

}  // namespace zarnit
