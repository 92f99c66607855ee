// BatchQueue: the render batches that the core has handed over and the main thread has not yet
// applied, oldest first.
//
// A text area's value carries the whole text. While keys come faster than the main thread
// applies batches, every key's batch would wait here with its own copy of the note, so a text
// area value supersedes the one of the same text area still waiting in an earlier batch: the
// earlier command is taken out (its text freed at once) and the newer one, which carries the
// newer input number, stays where it came. Applying the older value first could only be
// overwritten by the newer one or be dropped as an echo, so a burst needs one waiting copy per
// text area and the text area handles the latest text once. A create command for the id
// between the two ends this: the newer value is for another widget.
//
// Thread-safe: push on any thread, pop on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/boundary/render_command.h"

namespace shell {

class BatchQueue {
 public:
  struct Batch {
    std::vector<core::RenderCommand> commands;
    bool settled = false;
  };

  void push(std::vector<core::RenderCommand> commands, bool settled);
  // The oldest batch without its superseded commands; nullopt when none waits.
  std::optional<Batch> pop();

  std::size_t size() const;
  // Text area values waiting, over all batches.
  std::size_t waitingTextAreaValues() const;

 private:
  struct Queued {
    Batch batch;
    std::vector<std::size_t> superseded;  // indices into batch.commands
  };
  // Where a text area's waiting value is: the batch's number (counted from the first push) and
  // the command's index in it.
  struct Position {
    std::uint64_t batch = 0;
    std::size_t index = 0;
  };

  mutable std::mutex m_mutex;
  // All guarded by m_mutex. m_queue.front() is batch number m_popped; m_waiting holds exactly
  // the text area values in m_queue that are not superseded, by element id.
  std::deque<Queued> m_queue;
  std::uint64_t m_popped = 0;
  std::unordered_map<core::ElementId, Position> m_waiting;
  std::size_t m_waitingValues = 0;  // text area value commands in m_queue
};

}  // namespace shell
