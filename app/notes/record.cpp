/*
 * Builds the store keys and converts a NoteRecord to and from its stored JSON. Writing appends
 * fixed key fragments and escaped values to one byte buffer, in field order. Reading goes through
 * strict_json, and all four fields must be present with the right types.
 */
#include "app/notes/record.h"

#include "app/notes/json_text.h"
#include "lib/strict_json/strict_json.h"

namespace notes {

namespace {
constexpr std::string_view kNoteKeyPrefix = "note_state:";
constexpr std::string_view kUnreadableKeyPrefix = "note_state_unreadable:";
// Enough for a short note's record; a longer one grows the buffer as it is appended to.
constexpr std::size_t kInitialBuffer = 128;
}  // namespace

std::string note_key(std::string_view session) {
  std::string key;
  key.reserve(kNoteKeyPrefix.size() + session.size());
  key.append(kNoteKeyPrefix).append(session);
  return key;
}

std::string unreadable_note_key(std::string_view session) {
  std::string key;
  key.reserve(kUnreadableKeyPrefix.size() + session.size());
  key.append(kUnreadableKeyPrefix).append(session);
  return key;
}

std::optional<core::Bytes> write_note_record(const NoteRecord& record) {
  core::Bytes out;
  out.reserve(kInitialBuffer);
  append_raw(out, "{\"content\":");
  // A content that is not UTF-8 abandons the whole record rather than writing a partial one.
  if (!append_json_string(out, record.content)) return std::nullopt;
  append_raw(out, ",\"base_version\":");
  append_decimal(out, static_cast<unsigned long long>(record.base_version));
  append_raw(out, ",\"last_edited_at_ms\":");
  append_decimal(out, static_cast<long long>(record.last_edited_at_ms));
  // Each branch also closes the object, so no separate closing brace is appended.
  append_raw(out, record.dirty ? ",\"dirty\":true}" : ",\"dirty\":false}");
  return out;
}

std::optional<NoteRecord> read_note_record(std::string_view stored) {
  auto parsed = strict_json::Object::parse(stored);
  if (!parsed.ok()) return std::nullopt;
  const strict_json::Object& object = parsed.value();
  auto content = object.string("content");
  auto base_version = object.u64("base_version");
  auto last_edited = object.i64("last_edited_at_ms");
  auto dirty = object.boolean("dirty");
  // Any missing field or wrong type makes the whole record unreadable; there are no partial
  // defaults.
  if (!content.ok() || !base_version.ok() || !last_edited.ok() || !dirty.ok()) {
    return std::nullopt;
  }
  return NoteRecord{std::move(content).value(), base_version.value(), last_edited.value(),
                    dirty.value()};
}

}  // namespace notes
