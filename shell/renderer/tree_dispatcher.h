// TreeDispatcher: the shell's half of rendering. The core hands it batches of render
// commands; it applies each batch on the main thread, in order, to the widgets of the
// RendererState, routing element-specific commands to the hooks of the element type that owns
// the id, and ends each batch with the finalize pass (which is what shows a new window).
//
// A command that names an id without a widget, without an element type, or a widget of the
// wrong kind changes nothing and reports nothing. `remove` and `replaceWith` take elements out
// as RendererState::removeView does: at once for every later command and event, the widgets
// themselves only once no handler of theirs can be running.
#pragma once

#include <QObject>
#include <cstddef>
#include <vector>

#include "core/boundary/render_command.h"
#include "shell/renderer/batch_queue.h"

namespace shell {

class RendererState;

class TreeDispatcher final : public QObject {
 public:
  // `state` must outlive the dispatcher.
  explicit TreeDispatcher(RendererState& state);

  // Any thread. Logs the batch and queues it for the main thread, then returns: the batch is
  // applied later, also when called on the main thread. Batches apply in the order of the
  // calls; a batch still queued when the dispatcher is destroyed is dropped. A text area's
  // value supersedes the one still queued for it (batch_queue.h).
  void processBatch(std::vector<core::RenderCommand> commands, bool settled);
  // Text area values queued and not yet applied (one at most per text area).
  std::size_t waitingTextAreaValues() const { return m_queue.waitingTextAreaValues(); }

  // Main thread: every command in order, then the finalize pass, then the closing log line.
  void applyBatch(const std::vector<core::RenderCommand>& commands, bool settled);
  // Main thread: one command.
  void apply(const core::RenderCommand& command);

 private:
  RendererState& m_state;
  BatchQueue m_queue;
};

}  // namespace shell
