// PresentationDispatcher: dialogs and the application menu.
//
// Dialogs are asynchronous on both sides: present_dialog registers the waiting task under a new
// token, asks the shell to show the dialog and waits; the shell reports the user's answer (or
// the dialog's closing) later through notify_dialog_resolved with the same token. Dialogs belong
// to a presentation group, and a whole group can be dismissed at once.
//
// Every operation runs inline at its first poll and follows capability.h; only present_dialog
// then waits, and its wake-up goes to whatever executor polls it (component tasks on the UI
// loop, tasks of the notes runtime). The registry's lock is never held while the shell is called
// or a result is sent, so the shell may answer from inside present_dialog, and
// notify_dialog_resolved (main thread, no application lock) cannot deadlock with a task that
// holds the application lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/boundary/callbacks.h"
#include "core/capabilities/capability.h"
#include "core/capabilities/dialog_registry.h"

namespace core {

class PresentationDispatcher {
 public:
  virtual ~PresentationDispatcher() = default;
  // 0: hands the shell a copy of `menus` for `group`.
  virtual CapabilityTask<void> set_menus(PresentationGroup group,
                                         std::vector<AppMenuGroup> menus) = 0;
  // 1: the user's answer; `cancelled` when the dialog closed without a choice or was dismissed.
  // Error "registry poisoned" (and the shell is not asked) when the registry is poisoned.
  virtual CapabilityTask<DialogResult> present_dialog(PresentationGroup group, std::string title,
                                                      std::string message,
                                                      std::vector<DialogButton> buttons) = 0;
  // 2: closes every pending dialog of `group`, in presentation order, and completes each
  // waiting task with `cancelled`. Error "registry poisoned".
  virtual CapabilityTask<void> dismiss_group(PresentationGroup group) = 0;
  // 3: dismiss_group for every group that has an entry; the first error ends it.
  virtual CapabilityTask<void> dismiss_all() = 0;
};

// The implementation over the shell's PresentationCallback. It owns its DialogRegistry (and
// with it the token counter, so each dispatcher starts at token 1); the program makes one and
// publishes it for notify_dialog_resolved.
class FfiPresentationDispatcher final : public PresentationDispatcher {
 public:
  explicit FfiPresentationDispatcher(std::shared_ptr<PresentationCallback> callback);

  CapabilityTask<void> set_menus(PresentationGroup group,
                                 std::vector<AppMenuGroup> menus) override;
  CapabilityTask<DialogResult> present_dialog(PresentationGroup group, std::string title,
                                              std::string message,
                                              std::vector<DialogButton> buttons) override;
  CapabilityTask<void> dismiss_group(PresentationGroup group) override;
  CapabilityTask<void> dismiss_all() override;

  // Completes the task waiting for dialog `token` with `result`. A token that is not pending
  // (already answered, dismissed, never issued) or a poisoned registry: no effect. A result for
  // a task that is gone is discarded. Any thread.
  void notify_dialog_resolved(std::uint64_t token, DialogResult result);

 private:
  std::shared_ptr<DialogRegistry> registry_;
  std::shared_ptr<PresentationCallback> callback_;
};

// Makes `dispatcher` the one that notify_dialog_resolved reaches. Set once for the process:
// returns false, and changes nothing, when a dispatcher was already published.
bool publish_presentation_dispatcher(std::shared_ptr<FfiPresentationDispatcher> dispatcher);

// Exported to the shell, which calls it on its main thread when a dialog has closed. Before a
// dispatcher is published (the core has not started) it does nothing.
void notify_dialog_resolved(std::uint64_t token, DialogResult result);

}  // namespace core
