// The note's store operations over the key-value capability: load when the engine is built,
// save after every change the engine wants to survive a restart, keep an unreadable value
// aside, delete at sign-out. None of them logs (the capability logs the key up to its colon,
// so the session never appears).
//
// Every operation completes in the poll that starts it when the capability does (the shell's
// store answers inline), so a caller that copies a record and saves it in one poll writes the
// newest copy last.
#pragma once

#include <memory>
#include <string>

#include "app/auth/records.h"
#include "app/notes/record.h"
#include "core/capabilities/capabilities.h"
#include "lib/async/task.h"

namespace notes {

// What the store held under the note's key when it was loaded.
enum class StoredNote {
  absent,       // nothing stored: a first start of the session
  readable,     // a record that reads
  unreadable,   // a value that is not a record; `LoadedNote::unreadable_value` holds it
  read_failed,  // the store could not be read: what it holds is unknown
};

// A value: the record to start from (the empty record unless `found` is readable) and how it
// was found.
struct LoadedNote {
  NoteRecord record;
  StoredNote found = StoredNote::absent;
  core::Bytes unreadable_value;

  bool operator==(const LoadedNote&) const = default;
};

// A value: the credentials found under "auth_session", and whether the store could be read
// at all (when it could not, what it holds, and so the session's note, is unknown).
struct StoredSession {
  std::optional<auth::AuthSession> session;
  bool read_failed = false;

  bool operator==(const StoredSession&) const = default;
};

async::Task<StoredSession> read_stored_session(std::shared_ptr<core::KvStoreCapability> kv);

// The stored credentials under "auth_session": nullopt when the store cannot be read, holds
// none, or holds a value that does not read as credentials.
async::Task<std::optional<auth::AuthSession>> stored_session(
    std::shared_ptr<core::KvStoreCapability> kv);

async::Task<LoadedNote> load_note(std::shared_ptr<core::KvStoreCapability> kv,
                                  std::string session);

// Writes the record under the session's key with one `set` of the whole value. False, with
// the cause dropped, when the record cannot be written (content that is not UTF-8) or the
// store refused it; the previous stored value then stays.
async::Task<bool> save_note(std::shared_ptr<core::KvStoreCapability> kv, std::string session,
                            NoteRecord record);

// As save_note, for a record the caller already wrote (no copy of a long note into the task).
async::Task<bool> save_note_bytes(std::shared_ptr<core::KvStoreCapability> kv,
                                  std::string session, core::Bytes value);

// Keeps `value` under unreadable_note_key(session). True when stored.
async::Task<bool> keep_note_aside(std::shared_ptr<core::KvStoreCapability> kv,
                                  std::string session, core::Bytes value);

// Deletes the session's record; whatever the store answers is ignored.
async::Task<void> discard_note(std::shared_ptr<core::KvStoreCapability> kv, std::string session);

}  // namespace notes
