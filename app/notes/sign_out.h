// The sign-out flow of a session whose home screen has an engine. It runs on the notes runtime
// (the sign-out task on the UI loop awaits its answer over a one-shot channel).
//
// When the note may hold unsynced edits (syncing, or dirty) it runs one manual pass with a
// 5-second limit; if the note is still dirty afterwards, the user confirms discarding it in
// the "auth" dialog group. On sign-out the engine is closed first (no pass, keystroke, retry
// or flush saves, sends or applies anything from then on), then the stored note is deleted.
#pragma once

#include <chrono>
#include <memory>

#include "app/notes/engine.h"
#include "core/capabilities/presentation.h"
#include "lib/async/task.h"

namespace notes {

inline constexpr std::chrono::seconds kSignOutSyncLimit{5};

// True when the user is to be signed out (the note is gone from the store); false when they
// stay (Cancel, a closed or dismissed dialog, a presentation failure).
async::Task<bool> sign_out_flow(std::shared_ptr<NotesEngine> engine,
                                std::shared_ptr<core::PresentationDispatcher> presentation);

}  // namespace notes
