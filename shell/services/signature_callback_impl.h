// SignatureCallbackImpl and UnzipCallbackImpl: the updater's signature check and archive
// extraction, handed to the helper library's one shared object (`zarnit`, kept for the life of
// the process) on the calling thread. Errors become verdicts; nothing is thrown.
#pragma once

#include <memory>

#include "core/boundary/callbacks.h"
#include "shell/services/output_lines.h"
#include "zarnit-core/zarnit.h"

namespace shell {

// Prints nothing: the helper library's message is dropped.
class SignatureCallbackImpl final : public core::SignatureCallback {
 public:
  explicit SignatureCallbackImpl(std::shared_ptr<const zarnit::Zarnit> zarnit)
      : m_zarnit(std::move(zarnit)) {}

  core::SignatureVerdict verify(const std::string& artifact_path,
                                const std::string& signature_b64) override;

 private:
  std::shared_ptr<const zarnit::Zarnit> m_zarnit;
};

// A failure prints one line to `out`: "[updater] unzip failed: " and the error's message.
class UnzipCallbackImpl final : public core::UnzipCallback {
 public:
  explicit UnzipCallbackImpl(std::shared_ptr<const zarnit::Zarnit> zarnit,
                             LineWriter out = standardOutputLines())
      : m_zarnit(std::move(zarnit)), m_out(std::move(out)) {}

  core::UnzipVerdict unzip(const std::string& src_zip, const std::string& dest_dir) override;

 private:
  std::shared_ptr<const zarnit::Zarnit> m_zarnit;
  LineWriter m_out;
};

}  // namespace shell
