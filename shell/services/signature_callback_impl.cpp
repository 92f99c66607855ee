#include "shell/services/signature_callback_impl.h"

#include <string>

namespace shell {

core::SignatureVerdict SignatureCallbackImpl::verify(const std::string& artifact_path,
                                                     const std::string& signature_b64) {
  try {
    const auto outcome = m_zarnit->verifySignature(artifact_path, signature_b64);
    if (outcome.ok()) return core::SignatureVerdict::valid;
    switch (outcome.error()) {
      case zarnit::ZarnitError::BadSignature:
        return core::SignatureVerdict::badSignature;
      case zarnit::ZarnitError::InvalidEncoding:
        return core::SignatureVerdict::invalidEncoding;
      case zarnit::ZarnitError::Io:
        return core::SignatureVerdict::ioError;
    }
    return core::SignatureVerdict::ioError;
  } catch (...) {
    return core::SignatureVerdict::ioError;
  }
}

core::UnzipVerdict UnzipCallbackImpl::unzip(const std::string& src_zip,
                                            const std::string& dest_dir) {
  std::string message;
  try {
    const auto outcome = m_zarnit->unzip(src_zip, dest_dir);
    if (outcome.ok()) return core::UnzipVerdict::ok;
    message = std::string(zarnit::message(outcome.error()));
  } catch (...) {
    message = std::string(zarnit::message(zarnit::ZarnitError::Io));
  }
  if (m_out) m_out("[updater] unzip failed: " + message + "\n");
  return core::UnzipVerdict::ioError;
}

}  // namespace shell
