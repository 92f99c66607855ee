/*
 * Implements the presentation dispatcher as coroutines that each hold their own shared handles to
 * the registry and the shell callback, so a waiting task keeps both alive even if the dispatcher
 * goes away. present_dialog draws a token, registers a one-shot sender under it, asks the shell
 * and awaits the receiver. Whichever of notify_dialog_resolved and dismiss_group first takes that
 * entry out of the registry answers it; the other finds nothing. One dispatcher is published
 * through an atomic pointer to a heap cell, and the exported notify forwards to it.
 */
#include "core/capabilities/presentation.h"

#include <atomic>

namespace core {

namespace {

constexpr const char* kRegistryPoisoned = "registry poisoned";

// The shell is called at the first poll, not when the task is made, so an unpolled task never
// reaches the shell.
CapabilityTask<void> set_menus_task(std::shared_ptr<PresentationCallback> callback,
                                    PresentationGroup group, std::vector<AppMenuGroup> menus) {
  callback->set_menus(group, menus);
  co_return CapabilityResult<void>();
}

CapabilityTask<DialogResult> present_task(std::shared_ptr<DialogRegistry> registry,
                                          std::shared_ptr<PresentationCallback> callback,
                                          PresentationGroup group, std::string title,
                                          std::string message,
                                          std::vector<DialogButton> buttons) {
  // The token is drawn at the first poll, so tokens follow poll order: a task that is never polled
  // uses none, and the first polled dialog gets token 1.
  const std::uint64_t token = registry->next_token();
  auto channel = async::oneshot<DialogResult>();
  // Registered before the shell is asked, so an answer that comes at once finds its token.
  if (!registry->add(group, token, channel.first).ok()) co_return capability_error(kRegistryPoisoned);
  callback->present_dialog(token, group, title, message, buttons);
  auto got = co_await std::move(channel.second);
  if (!got.ok()) co_return DialogResult(DialogResult::Cancelled{});  // the entry was dropped
  co_return std::move(got).value();
}

CapabilityTask<void> dismiss_group_task(std::shared_ptr<DialogRegistry> registry,
                                        std::shared_ptr<PresentationCallback> callback,
                                        PresentationGroup group) {
  // The group's pending entries are taken out under the registry's lock before any shell call or
  // send. No lock is held while the shell is called, and a later notify for these tokens finds
  // nothing.
  auto taken = registry->take_group(group);
  if (!taken.ok()) co_return capability_error(kRegistryPoisoned);
  for (PendingDialog& dialog : taken.value()) {
    callback->dismiss_dialog(dialog.token);
    dialog.reply.send(DialogResult::Cancelled{});  // discarded when the task is gone
  }
  co_return CapabilityResult<void>();
}

CapabilityTask<void> dismiss_all_task(std::shared_ptr<DialogRegistry> registry,
                                      std::shared_ptr<PresentationCallback> callback) {
  auto groups = registry->groups();
  if (!groups.ok()) co_return capability_error(kRegistryPoisoned);
  for (PresentationGroup group : groups.value()) {
    // Groups are dismissed one after another by awaiting dismiss_group_task, and the first error
    // is returned as is, leaving later groups undismissed.
    auto dismissing = dismiss_group_task(registry, callback, group);
    auto dismissed = co_await std::move(dismissing);
    if (!dismissed.ok()) co_return dismissed;
  }
  co_return CapabilityResult<void>();
}

// The published dispatcher; never freed once set.
std::atomic<std::shared_ptr<FfiPresentationDispatcher>*> published{nullptr};

}  // namespace

FfiPresentationDispatcher::FfiPresentationDispatcher(std::shared_ptr<PresentationCallback> callback)
    : registry_(std::make_shared<DialogRegistry>()), callback_(std::move(callback)) {}

CapabilityTask<void> FfiPresentationDispatcher::set_menus(PresentationGroup group,
                                                          std::vector<AppMenuGroup> menus) {
  return set_menus_task(callback_, group, std::move(menus));
}

CapabilityTask<DialogResult> FfiPresentationDispatcher::present_dialog(
    PresentationGroup group, std::string title, std::string message,
    std::vector<DialogButton> buttons) {
  return present_task(registry_, callback_, group, std::move(title), std::move(message),
                      std::move(buttons));
}

CapabilityTask<void> FfiPresentationDispatcher::dismiss_group(PresentationGroup group) {
  return dismiss_group_task(registry_, callback_, group);
}

CapabilityTask<void> FfiPresentationDispatcher::dismiss_all() {
  return dismiss_all_task(registry_, callback_);
}

void FfiPresentationDispatcher::notify_dialog_resolved(std::uint64_t token, DialogResult result) {
  std::optional<PendingDialog> found = registry_->take_token(token);
  if (found) found->reply.send(std::move(result));
}

// The cell is allocated before the exchange. If another dispatcher was already published, this
// cell is deleted and the published one is left in place.
bool publish_presentation_dispatcher(std::shared_ptr<FfiPresentationDispatcher> dispatcher) {
  auto* cell = new std::shared_ptr<FfiPresentationDispatcher>(std::move(dispatcher));
  std::shared_ptr<FfiPresentationDispatcher>* expected = nullptr;
  if (!published.compare_exchange_strong(expected, cell, std::memory_order_acq_rel)) {
    delete cell;
    return false;
  }
  return true;
}

void notify_dialog_resolved(std::uint64_t token, DialogResult result) {
  // Acquire pairs with the publishing exchange, so a non-null cell is seen fully constructed.
  auto* cell = published.load(std::memory_order_acquire);
  if (cell == nullptr) return;
  (*cell)->notify_dialog_resolved(token, std::move(result));
}

}  // namespace core
