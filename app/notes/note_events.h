// What the engine tells the home screen, carried over an unbounded channel from the notes
// runtime to the screen's event task; and how the screen shows the sync status.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "app/notes/engine.h"
#include "app/notes/record.h"
#include "core/boundary/style.h"
#include "lib/async/unbounded.h"

namespace notes {

// A value: a record snapshot with the edit generation it was copied at and whether it is the
// note itself (NotesEngine::note_known), or a status.
struct NoteEvent {
  struct Record {
    NoteRecord record;
    std::uint64_t generation = 0;
    bool known = true;
    bool operator==(const Record&) const = default;
  };
  std::variant<Record, std::uint8_t> value;
  bool operator==(const NoteEvent&) const = default;
};

// The sink over the channel's sending end: never blocks, and a send to a screen that is gone
// is dropped.
class ChannelNoteEvents final : public NoteEvents {
 public:
  explicit ChannelNoteEvents(async::UnboundedSender<NoteEvent> sender)
      : sender_(std::move(sender)) {}
  void record_changed(const NoteRecord& record, std::uint64_t generation, bool known) override;
  void status_changed(std::uint8_t status) override;

 private:
  async::UnboundedSender<NoteEvent> sender_;
};

// Whether a record snapshot is still news to the screen: one copied before the latest
// keystroke would put older text back under the user's cursor.
constexpr bool record_is_current(std::uint64_t snapshot_generation,
                                 std::uint64_t engine_generation) {
  return snapshot_generation >= engine_generation;
}

// The sync item of the toolbar for a status. A value.
struct SyncItem {
  std::string title;
  core::TopbarItemRole role = core::TopbarItemRole::default_;
  bool busy = false;  // "disabled" and "loading"
  bool operator==(const SyncItem&) const = default;
};
SyncItem sync_item(std::uint8_t status);

}  // namespace notes
