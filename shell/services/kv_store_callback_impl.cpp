#include "shell/services/kv_store_callback_impl.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell/services/file_tree.h"
#include "shell/services/owner_only.h"
#include "shell/shell_log.h"

namespace shell {

namespace {

// The database file (made here, 0600, when missing) and SQLite's companion files if present:
// empty, or why one of them cannot be used.
std::string secureFiles(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return describe(errno, path);
  const bool ours = ownAndTighten(fd, false, 0600);
  ::close(fd);
  if (!ours) return "not a file of this user's: " + path;
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = path + suffix;
    const int cfd = ::open(companion.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (cfd < 0) {
      if (errno != ENOENT) return describe(errno, companion);
      continue;
    }
    const bool companionOurs = ownAndTighten(cfd, false, 0600);
    ::close(cfd);
    if (!companionOurs) return "not a file of this user's: " + companion;
  }
  return {};
}

bool isUnreadable(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

std::string defaultKvStorePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    std::string home;
    const char* env = std::getenv("HOME");
    if (env != nullptr && env[0] == '/') {
      home = env;
    } else {
      std::vector<char> buffer(16384);
      passwd pw{};
      passwd* found = nullptr;
      if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
          found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        home = found->pw_dir;
      }
    }
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/velmorant/defaults.sqlite3";
}

KvStoreCallbackImpl::KvStoreCallbackImpl(KvStoreOptions options) : m_options(std::move(options)) {}

KvStoreCallbackImpl::~KvStoreCallbackImpl() { closeDb(); }

void KvStoreCallbackImpl::closeDb() {
  sqlite3_finalize(m_get);
  sqlite3_finalize(m_set);
  sqlite3_finalize(m_delete);
  m_get = m_set = m_delete = nullptr;
  if (m_db != nullptr) sqlite3_close_v2(m_db);
  m_db = nullptr;
}

bool KvStoreCallbackImpl::openAt(const std::string& path, bool* unreadable) {
  *unreadable = false;
  // SQLite refuses a path that passes through a link (NOFOLLOW), so the folder's real path is
  // used: a linked configuration folder is followed once its target passed the checks.
  std::string folder;
  if (!secureFolder(parentOf(path), FolderUse::write, m_openError, &folder)) return false;
  const std::string file = folder + "/" + baseOf(path);
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs != nullptr && file.size() >= static_cast<std::size_t>(vfs->mxPathname)) {
    m_openError = file + ": the path is " + std::to_string(file.size()) +
                  " bytes long; the store opens at most " + std::to_string(vfs->mxPathname - 1);
    return false;
  }
  m_openError = secureFiles(file);
  if (!m_openError.empty()) return false;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                    SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
    *unreadable = isUnreadable(sqlite3_extended_errcode(m_db));
    m_openError = file + ": " + sqlite3_errmsg(m_db);
    closeDb();
    return false;
  }
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, static_cast<int>(m_options.busyTimeout.count()));
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                          "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value BLOB NOT "
                          "NULL) WITHOUT ROWID"}) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      *unreadable = isUnreadable(rc);
      m_openError = file + ": " + sqlite3_errmsg(m_db);
      closeDb();
      return false;
    }
  }
  const bool prepared =
      sqlite3_prepare_v2(m_db, "SELECT value FROM kv WHERE key = ?1", -1, &m_get, nullptr) ==
          SQLITE_OK &&
      sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO kv(key, value) VALUES (?1, ?2)", -1,
                         &m_set, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(m_db, "DELETE FROM kv WHERE key = ?1", -1, &m_delete, nullptr) ==
          SQLITE_OK;
  if (!prepared) {
    *unreadable = isUnreadable(sqlite3_extended_errcode(m_db));
    m_openError = file + ": " + sqlite3_errmsg(m_db);
    closeDb();
    return false;
  }
  return true;
}

bool KvStoreCallbackImpl::ensureOpen() {
  if (m_db != nullptr) return true;
  const std::string path = m_options.path.empty() ? defaultKvStorePath() : m_options.path;
  if (path.empty()) {
    m_openError = "no home folder";
    return failedToOpen();
  }
  bool unreadable = false;
  if (openAt(path, &unreadable)) return opened();
  if (!unreadable) return failedToOpen();

  // Not a database, or a damaged one: keep it aside (its mode stays 0600) and start afresh.
  const std::string aside = asideName(path, "unreadable");
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    m_openError = describe(errno, path);
    return failedToOpen();
  }
  (void)::rename((path + "-wal").c_str(), (aside + "-wal").c_str());
  (void)::unlink((path + "-shm").c_str());
  SHELL_LOG("key-value store was unreadable; kept aside as " + aside + " and started afresh");
  return openAt(path, &unreadable) ? opened() : failedToOpen();
}

bool KvStoreCallbackImpl::opened() {
  m_loggedError.clear();
  return true;
}

bool KvStoreCallbackImpl::failedToOpen() {
  // Once per reason: every call tries again, and most fail alike.
  if (m_openError != m_loggedError) {
    SHELL_LOG("key-value store cannot be opened: " + m_openError);
    m_loggedError = m_openError;
  }
  return false;
}

bool KvStoreCallbackImpl::kv_get(const std::string& key, std::optional<core::Bytes>& value) {
  value.reset();
  std::lock_guard lock(m_mutex);
  if (!ensureOpen()) return false;
  sqlite3_bind_text(m_get, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(m_get);
  bool ok = false;
  if (rc == SQLITE_ROW) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_get, 0));
    const int size = sqlite3_column_bytes(m_get, 0);
    // A zero-length blob reads back as a null pointer: it is an empty value, not an absent one.
    value = (data != nullptr && size > 0) ? core::Bytes(data, data + size) : core::Bytes{};
    ok = true;
  } else if (rc == SQLITE_DONE) {
    ok = true;
  }
  sqlite3_reset(m_get);
  sqlite3_clear_bindings(m_get);
  if (!ok) value.reset();
  return ok;
}

bool KvStoreCallbackImpl::kv_set(const std::string& key, const core::Bytes& value) {
  std::lock_guard lock(m_mutex);
  if (!ensureOpen()) return false;
  sqlite3_bind_text(m_set, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  // An empty value must be a zero-length blob: bind_blob with no bytes would store NULL.
  if (value.empty()) {
    sqlite3_bind_zeroblob(m_set, 2, 0);
  } else {
    sqlite3_bind_blob64(m_set, 2, value.data(), value.size(), SQLITE_STATIC);
  }
  const bool ok = sqlite3_step(m_set) == SQLITE_DONE;
  sqlite3_reset(m_set);
  sqlite3_clear_bindings(m_set);
  return ok;
}

bool KvStoreCallbackImpl::kv_delete(const std::string& key) {
  std::lock_guard lock(m_mutex);
  if (!ensureOpen()) return false;
  sqlite3_bind_text(m_delete, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  const bool ok = sqlite3_step(m_delete) == SQLITE_DONE;
  sqlite3_reset(m_delete);
  sqlite3_clear_bindings(m_delete);
  return ok;
}

}  // namespace shell
