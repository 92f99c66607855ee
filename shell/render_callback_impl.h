// RenderCallbackImpl: hands the core's batches to the tree dispatcher.
#pragma once

#include <vector>

#include "core/boundary/callbacks.h"

namespace shell {

class TreeDispatcher;

class RenderCallbackImpl final : public core::RenderCallback {
 public:
  // `dispatcher` lives for the process (in tests: longer than any call).
  explicit RenderCallbackImpl(TreeDispatcher& dispatcher) : m_dispatcher(dispatcher) {}

  // Any thread; only logs and queues the batch for the main thread.
  void process_batch(std::vector<core::RenderCommand> commands, bool settled) override;

 private:
  TreeDispatcher& m_dispatcher;
};

}  // namespace shell
