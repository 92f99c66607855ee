// KvStoreCallbackImpl: the key-value store behind the user's defaults, on SQLite.
//
// One file, "velmorant/defaults.sqlite3" under $XDG_CONFIG_HOME (an absolute value only), else
// under "~/.config" (HOME, else the user database); tests give their own path. The folder is
// made 0700 and the file 0600 at creation; an existing one of ours with wider modes is
// tightened, and one owned by another user, or a file that is a symbolic link, is refused:
// every call then fails, and the log says why once per reason ("key-value store cannot be
// opened: ..."). A folder that is a link is followed, and the folder it points to is held to
// the same rule. Table kv(key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID, bound
// parameters only; WAL journal and synchronous=FULL, so a set is durable before it returns (the
// process may _exit right after). A file SQLite cannot read as a database is kept aside as
// "defaults.sqlite3.unreadable-<UTC time>" and a fresh store is made.
//
// The store opens at the first call; a call that finds it unopenable fails and the next call
// tries again. One connection behind a mutex: any thread may call, one at a time.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "core/boundary/callbacks.h"

struct sqlite3;
struct sqlite3_stmt;

namespace shell {

struct KvStoreOptions {
  // The database file; empty: the user's default location (above).
  std::string path;
  // How long a statement waits for another process's lock.
  std::chrono::milliseconds busyTimeout{5000};
};

// The default location of the store, from the environment; empty when no home folder is known.
std::string defaultKvStorePath();

class KvStoreCallbackImpl final : public core::KvStoreCallback {
 public:
  explicit KvStoreCallbackImpl(KvStoreOptions options = {});
  ~KvStoreCallbackImpl() override;
  KvStoreCallbackImpl(const KvStoreCallbackImpl&) = delete;
  KvStoreCallbackImpl& operator=(const KvStoreCallbackImpl&) = delete;

  bool kv_get(const std::string& key, std::optional<core::Bytes>& value) override;
  bool kv_set(const std::string& key, const core::Bytes& value) override;
  bool kv_delete(const std::string& key) override;

 private:
  bool ensureOpen();  // with m_mutex held
  bool openAt(const std::string& path, bool* unreadable);  // sets m_openError when false
  bool opened();        // true
  bool failedToOpen();  // logs m_openError unless it was the last one logged; false
  void closeDb();

  const KvStoreOptions m_options;
  std::mutex m_mutex;  // guards the connection and its statements; one statement at a time
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_get = nullptr;
  sqlite3_stmt* m_set = nullptr;
  sqlite3_stmt* m_delete = nullptr;
  std::string m_openError;   // why the last open failed (paths and system texts only)
  std::string m_loggedError;  // the reason logged last; empty once the store opened
};

}  // namespace shell
