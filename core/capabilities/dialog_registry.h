// DialogRegistry: the dialogs that are shown and not yet answered, by presentation group, and
// the dialog token counter.
//
// A pending dialog is its token and the sending end of the one-shot channel on which its
// waiting task receives the DialogResult. A group's entry appears with its first dialog and
// stays, possibly empty, until its group is taken out. Within a group, dialogs stay in the
// order they were presented, also when one in the middle is answered.
//
// Thread-safe. Its lock is held only to change the map: results are sent, and the shell is
// called, by the callers after the lock is released. A section that fails under the lock
// poisons the registry; every operation then reports Poisoned (not fatal).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/boundary/records.h"
#include "core/capabilities/guarded.h"
#include "lib/async/oneshot.h"
#include "lib/result/result.h"

namespace core {

struct PendingDialog {
  std::uint64_t token = 0;
  async::OneshotSender<DialogResult> reply;
};

class DialogRegistry {
 public:
  DialogRegistry() = default;
  DialogRegistry(const DialogRegistry&) = delete;
  DialogRegistry& operator=(const DialogRegistry&) = delete;

  // The next dialog token: 1 for the first, then each one more than the last; never repeats.
  std::uint64_t next_token() { return next_token_.fetch_add(1, std::memory_order_relaxed); }

  // Appends a pending dialog to `group`'s list. On Poisoned, `reply` is left to the caller.
  result::Result<void, Poisoned> add(PresentationGroup group, std::uint64_t token,
                                     async::OneshotSender<DialogResult>& reply);

  // Removes `group` and returns its pending dialogs in presentation order (none if absent).
  result::Result<std::vector<PendingDialog>, Poisoned> take_group(PresentationGroup group);

  // The groups that have an entry, empty or not.
  result::Result<std::vector<PresentationGroup>, Poisoned> groups();

  // Removes the pending dialog `token` and returns it; nullopt when no dialog with this token
  // is pending (answered, dismissed, never issued) or the registry is poisoned.
  std::optional<PendingDialog> take_token(std::uint64_t token);

 private:
  std::atomic<std::uint64_t> next_token_{1};
  // Each group's pending dialogs in presentation order; a token appears at most once in the
  // whole map. No sender is used or destroyed under the lock.
  Guarded<std::map<PresentationGroup, std::vector<PendingDialog>>> groups_;
};

}  // namespace core
