// NoteRecord: the one note of a signed-in session as this device holds it, and its stored
// form in the key-value store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/boundary/records.h"

namespace notes {

// A value. The empty record (all fields at their defaults) stands in for a note that is not
// stored or cannot be read.
struct NoteRecord {
  // The whole text of the note (UTF-8) as this device last had it.
  std::string content;
  // The service's version that `content` is based on; 0 when never synchronised.
  std::uint64_t base_version = 0;
  // The last local edit, milliseconds since the Unix epoch; 0 when there was none.
  std::int64_t last_edited_at_ms = 0;
  // True while `content` holds local edits that the service has not accepted yet.
  bool dirty = false;

  bool operator==(const NoteRecord&) const = default;
};

// The store key of a session's record: "note_state:" immediately followed by the session
// identifier, nothing between (75 bytes for a 64-digit session).
std::string note_key(std::string_view session);

// Where a stored value that could not be read is kept before the first save replaces it.
std::string unreadable_note_key(std::string_view session);

// The stored form: one compact JSON object with "content", "base_version",
// "last_edited_at_ms" and "dirty" in that order. Nullopt when the content is not well-formed
// UTF-8. The buffer starts with room for 128 bytes and grows once for a long note.
std::optional<core::Bytes> write_note_record(const NoteRecord& record);

// Reads a stored value strictly: exactly one object with all four keys in any order, other
// keys ignored; a repeated key, a value of the wrong type, a number out of its field's range
// or anything but white space after the object makes it unreadable (nullopt).
std::optional<NoteRecord> read_note_record(std::string_view stored);

}  // namespace notes
