#include "app/notes/note_events.h"

#include "app/notes/rules.h"

namespace notes {

// The send's result is dropped, so a screen that has gone away costs the engine nothing.
void ChannelNoteEvents::record_changed(const NoteRecord& record, std::uint64_t generation,
                                       bool known) {
  (void)sender_.send(NoteEvent{NoteEvent::Record{record, generation, known}});
}

void ChannelNoteEvents::status_changed(std::uint8_t status) {
  (void)sender_.send(NoteEvent{status});
}

// Turns a status into the title, role and busy flag of the toolbar's sync item.
SyncItem sync_item(std::uint8_t status) {
  switch (status) {
    case kIdle:
      return {"Sync", core::TopbarItemRole::default_, false};
    case kSyncing:
      return {"Sync", core::TopbarItemRole::default_, true};
    case kOffline:
      return {"Offline", core::TopbarItemRole::default_, false};
    case kTooLarge:
      // Why the note does not sync; Sync still asks for the service's note.
      return {"Note too large to sync", core::TopbarItemRole::destructive, false};
    // Any status not named above, unknown values included, shows as a destructive Retry sync.
    default:
      return {"Retry sync", core::TopbarItemRole::destructive, false};
  }
}

}  // namespace notes
