// The note's save on the real store: save_note of a record through the key-value capability
// into the shell's SQLite store, beside the sqlite3 C API writing the same bytes under the same
// key with the store's settings (WAL, synchronous=FULL), each in its own file of one folder on
// the build tree's disk. Run with --benchmark_enable_random_interleaving=true and repetitions
// so the two alternate; compare medians.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/notes/bench/lorem_note.h"
#include "app/notes/persist.h"
#include "app/notes/record.h"
#include "core/capabilities/inline_capabilities.h"
#include "lib/async/block_on.h"
#include "shell/services/kv_store_callback_impl.h"

namespace {

const std::string kSession(64, 'b');

using notes::bench::lorem_note;

// A fresh folder beside the benchmark's executable (on the build tree's disk, not tmpfs).
std::filesystem::path bench_folder(const char* name) {
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe")
                                           .parent_path() /
                                       ("notes_store_bench." + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  return folder;
}

notes::NoteRecord record_of(benchmark::State& state) {
  return notes::NoteRecord{lorem_note(static_cast<std::size_t>(state.range(0))), 42, 1767225600123,
                           true};
}

void BM_SaveNote(benchmark::State& state) {
  const auto folder = bench_folder("save_note");
  auto store = std::make_shared<shell::KvStoreCallbackImpl>(
      shell::KvStoreOptions{(folder / "defaults.sqlite3").string()});
  auto kv = std::make_shared<core::FfiKvStoreCapability>(store);
  const notes::NoteRecord record = record_of(state);
  for (auto _ : state) {
    if (!async::block_on(notes::save_note(kv, kSession, record))) {
      state.SkipWithError("save_note failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.content.size()));
  std::filesystem::remove_all(folder);
  std::error_code ignored;
  std::filesystem::remove(folder.parent_path(), ignored);  // only once empty
}

void BM_SqliteSet(benchmark::State& state) {
  const auto folder = bench_folder("sqlite");
  sqlite3* db = nullptr;
  sqlite3_open_v2((folder / "defaults.sqlite3").c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                          "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value BLOB NOT "
                          "NULL) WITHOUT ROWID"}) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  }
  sqlite3_stmt* set = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(key, value) VALUES (?1, ?2)", -1, &set,
                     nullptr);
  const notes::NoteRecord record = record_of(state);
  const core::Bytes bytes = *notes::write_note_record(record);
  const std::string key = notes::note_key(kSession);
  for (auto _ : state) {
    sqlite3_bind_text(set, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(set, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    if (sqlite3_step(set) != SQLITE_DONE) {
      state.SkipWithError("sqlite3_step failed");
      break;
    }
    sqlite3_reset(set);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.content.size()));
  sqlite3_finalize(set);
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
  std::error_code ignored;
  std::filesystem::remove(folder.parent_path(), ignored);  // only once empty
}

// The store's own set of the written record, without the capability and the writer: where the
// save's time goes.
void BM_StoreSet(benchmark::State& state) {
  const auto folder = bench_folder("store_set");
  shell::KvStoreCallbackImpl store(shell::KvStoreOptions{(folder / "defaults.sqlite3").string()});
  const core::Bytes bytes = *notes::write_note_record(record_of(state));
  const std::string key = notes::note_key(kSession);
  for (auto _ : state) {
    if (!store.kv_set(key, bytes)) {
      state.SkipWithError("kv_set failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  std::filesystem::remove_all(folder);
  std::error_code ignored;
  std::filesystem::remove(folder.parent_path(), ignored);  // only once empty
}

BENCHMARK(BM_SaveNote)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_SqliteSet)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_StoreSet)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace
