/*
 * Coroutines that read and write the session credentials and the note through the key-value
 * capability. Reads tell three cases apart: a failed read, an absent value and a value that does
 * not parse. load_note keeps an unparsable value's bytes, so the caller can store them with
 * keep_note_aside before a save overwrites the key. Saves report only success or failure.
 * discard_note ignores the store's answer.
 */
#include "app/notes/persist.h"

#include <string_view>

namespace notes {

async::Task<StoredSession> read_stored_session(std::shared_ptr<core::KvStoreCapability> kv) {
  auto stored = co_await kv->get(auth::kAuthSessionKey);
  // A failed read is marked apart from an empty store, because then the session and its note are
  // unknown.
  if (!stored.ok()) co_return StoredSession{std::nullopt, true};
  if (!stored.value().has_value()) co_return StoredSession{};
  const core::Bytes& value = *stored.value();
  // Stored bytes that do not read as credentials give a nullopt session with read_failed still
  // false.
  co_return StoredSession{auth::read_auth_session(std::string_view(
                              reinterpret_cast<const char*>(value.data()), value.size())),
                          false};
}

async::Task<std::optional<auth::AuthSession>> stored_session(
    std::shared_ptr<core::KvStoreCapability> kv) {
  // Drops the read_failed flag, so a failed read and an absent session look alike to this caller.
  co_return (co_await read_stored_session(std::move(kv))).session;
}

async::Task<LoadedNote> load_note(std::shared_ptr<core::KvStoreCapability> kv,
                                  std::string session) {
  auto stored = co_await kv->get(note_key(session));
  LoadedNote loaded;
  if (!stored.ok()) {
    loaded.found = StoredNote::read_failed;
    co_return loaded;
  }
  // Nothing stored: the empty record with `found` left as absent.
  if (!stored.value().has_value()) co_return loaded;
  core::Bytes& value = *stored.value();
  auto record = read_note_record(
      std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  if (record.has_value()) {
    loaded.record = std::move(*record);
    loaded.found = StoredNote::readable;
  } else {
    loaded.found = StoredNote::unreadable;
    // The raw bytes are moved out rather than copied, and `record` stays empty.
    loaded.unreadable_value = std::move(value);
  }
  co_return loaded;
}

async::Task<bool> save_note_bytes(std::shared_ptr<core::KvStoreCapability> kv,
                                  std::string session, core::Bytes value) {
  auto done = co_await kv->set(note_key(session), std::move(value));
  co_return done.ok();
}

async::Task<bool> save_note(std::shared_ptr<core::KvStoreCapability> kv, std::string session,
                            NoteRecord record) {
  auto value = write_note_record(record);
  // Content that is not UTF-8 fails before the store is touched, so the old value stays.
  if (!value.has_value()) co_return false;
  co_return co_await save_note_bytes(std::move(kv), std::move(session), std::move(*value));
}

async::Task<bool> keep_note_aside(std::shared_ptr<core::KvStoreCapability> kv,
                                  std::string session, core::Bytes value) {
  auto done = co_await kv->set(unreadable_note_key(session), std::move(value));
  co_return done.ok();
}

async::Task<void> discard_note(std::shared_ptr<core::KvStoreCapability> kv, std::string session) {
  // delete_ removes only the note key; the key of an unreadable value kept aside is not touched
  // here.
  auto done = co_await kv->delete_(note_key(session));
  (void)done;  // a failed delete leaves the record; sign-out goes on regardless
}

}  // namespace notes
