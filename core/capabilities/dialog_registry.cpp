/*
 * Implements each registry operation as one section under the Guarded lock, so once the guard is
 * poisoned every call is refused. Pending dialogs are moved out of the map and handed back to the
 * caller; no sender is used inside a section.
 */
#include "core/capabilities/dialog_registry.h"

#include <algorithm>

namespace core {

using Groups = std::map<PresentationGroup, std::vector<PendingDialog>>;

result::Result<void, Poisoned> DialogRegistry::add(PresentationGroup group, std::uint64_t token,
                                                   async::OneshotSender<DialogResult>& reply) {
  return groups_.with([&](Groups& groups) {
    // operator[] creates the group's entry on its first dialog. The sender is moved only if the
    // section runs, so on Poisoned the caller still holds it.
    groups[group].push_back(PendingDialog{token, std::move(reply)});
  });
}

result::Result<std::vector<PendingDialog>, Poisoned> DialogRegistry::take_group(
    PresentationGroup group) {
  return groups_.with([&](Groups& groups) {
    std::vector<PendingDialog> taken;
    auto it = groups.find(group);
    if (it != groups.end()) {
      // Moving out and then erasing the entry leaves the map without the group; an absent group
      // yields an empty list.
      taken = std::move(it->second);
      groups.erase(it);
    }
    return taken;
  });
}

result::Result<std::vector<PresentationGroup>, Poisoned> DialogRegistry::groups() {
  return groups_.with([](Groups& groups) {
    std::vector<PresentationGroup> keys;
    keys.reserve(groups.size());
    // std::map iterates in key order, so the groups come back sorted.
    for (const auto& entry : groups) keys.push_back(entry.first);
    return keys;
  });
}

std::optional<PendingDialog> DialogRegistry::take_token(std::uint64_t token) {
  auto taken = groups_.with([&](Groups& groups) -> std::optional<PendingDialog> {
    // The search covers every group; tokens are unique across the map, so the first match is the
    // only one.
    for (auto& [group, list] : groups) {
      auto it = std::find_if(list.begin(), list.end(),
                             [&](const PendingDialog& d) { return d.token == token; });
      if (it == list.end()) continue;
      PendingDialog found = std::move(*it);
      list.erase(it);  // keeps the others in presentation order for a later dismissal
      return found;
    }
    return std::nullopt;
  });
  // Poisoned is reported as nullopt, the same as an unknown token.
  if (!taken.ok()) return std::nullopt;
  return std::move(taken).value();
}

}  // namespace core
