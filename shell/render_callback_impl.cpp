#include "shell/render_callback_impl.h"

#include <utility>

#include "shell/renderer/tree_dispatcher.h"

namespace shell {

void RenderCallbackImpl::process_batch(std::vector<core::RenderCommand> commands, bool settled) {
  m_dispatcher.processBatch(std::move(commands), settled);
}

}  // namespace shell
