/*
 * Signs a session out. When the note may hold unsent edits, it first awaits one sync pass bounded
 * by kSignOutSyncLimit. If the note is still dirty, it asks through a two-button dialog. Only then
 * does it close the engine and delete the stored note.
 */
#include "app/notes/sign_out.h"

#include <variant>
#include <vector>

#include "app/notes/persist.h"
#include "lib/async/timeout.h"

namespace notes {

namespace {

async::Task<bool> confirm_discard(std::shared_ptr<core::PresentationDispatcher> presentation) {
  std::vector<core::DialogButton> buttons{
      core::DialogButton{core::DialogButtonId::cancel, "Cancel"},
      core::DialogButton{core::DialogButtonId::destructive, "Discard & sign out"}};
  auto answer = co_await presentation->present_dialog(
      core::PresentationGroup::auth, "Unsynced edits", "Sign out and discard your unsynced edits?",
      std::move(buttons));
  // A presentation failure counts as staying signed in.
  if (!answer.ok()) co_return false;
  const auto* actioned = std::get_if<core::DialogResult::Actioned>(&answer.value().value);
  // Only the destructive button confirms; Cancel or any result that is not Actioned gives false.
  co_return actioned != nullptr && actioned->id == core::DialogButtonId::destructive;
}

}  // namespace

async::Task<bool> sign_out_flow(std::shared_ptr<NotesEngine> engine,
                                std::shared_ptr<core::PresentationDispatcher> presentation) {
  if (engine->status() == kSyncing || engine->is_dirty()) {
    // An unfinished pass is abandoned where it stands; it gives back its turn and fails.
    auto synced = co_await async::timeout(kSignOutSyncLimit, engine->sync_now());
    // Dirtiness is read again after the pass, because a pass that ended can still leave the note
    // dirty.
    if (!synced.ok() || engine->is_dirty()) {
      const bool discard = co_await confirm_discard(presentation);
      if (!discard) co_return false;
    }
  }
  // The engine is closed before the delete so that no later pass, keystroke or flush writes the
  // note back.
  engine->close();
  co_await discard_note(engine->kv(), engine->session());
  co_return true;
}

}  // namespace notes
