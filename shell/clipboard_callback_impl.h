// ClipboardCallbackImpl: puts text on the system clipboard (QClipboard, main thread only).
//
// The old contents are cleared first, then the text is set; the answer is whether the clipboard
// then holds exactly that text. On the main thread the call runs inline; from a core thread it
// runs on the main thread with a bounded wait, and answers false when the main thread does not
// get to it in time (it may be waiting for the application lock that the caller holds).
#pragma once

#include <chrono>

#include "core/boundary/callbacks.h"

namespace shell {

class ClipboardCallbackImpl final : public core::ClipboardCallback {
 public:
  explicit ClipboardCallbackImpl(std::chrono::milliseconds bound = std::chrono::seconds(1))
      : m_bound(bound) {}

  bool clipboard_write_text(const std::string& text) override;

 private:
  std::chrono::milliseconds m_bound;
};

}  // namespace shell
