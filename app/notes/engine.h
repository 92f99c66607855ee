// NotesEngine: the note of one signed-in session while the home screen shows it. It turns local
// edits into debounced saves and PUTs, merges the service's note with local edits, keeps the
// sync status, and reports record snapshots and status changes through NoteEvents.
//
// Threads. `local_edit` runs in the core's event entry under the application lock and only
// takes the record lock for the copy of the text. Everything else (the debounce, retry and
// deferred apply tasks, the initial fetch, manual and sign-out syncs, the quit flush) runs on
// the spawner's executor, the notes runtime's one worker: events leave from that thread in the
// order of the changes, saves are ordered, and the held-back service note and the retry delay
// are confined to it. The status is an atomic readable anywhere.
//
// Exchanges with the service take turns (ExchangeTurn); saves never wait for a turn. A save
// copies the record and writes it in the same poll, so the last write holds the newest copy.
// Once `close` has run (sign-out) no pass, keystroke, retry or flush saves, sends or applies
// anything.
//
// A shared handle: the home screen and every background task hold one; an engine outlives the
// screen until its last task ends. A fetch waiting to be tried again holds none: it ends with
// the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/notes/exchange_turn.h"
#include "app/notes/persist.h"
#include "app/notes/record.h"
#include "app/notes/rules.h"
#include "app/notes/transport.h"
#include "app/notes/wall_clock.h"
#include "core/capabilities/capabilities.h"
#include "core/capabilities/guarded.h"
#include "core/capabilities/http.h"
#include "lib/async/clock.h"
#include "lib/async/executor.h"
#include "lib/async/task.h"

namespace notes {

// Where the engine's snapshots and status changes go. Both operations are called from any
// thread, return at once and never fail towards the engine.
class NoteEvents {
 public:
  virtual ~NoteEvents() = default;
  // 0: a snapshot of the record, with the edit generation it was copied at (a receiver drops a
  // snapshot older than the engine's current generation: typing has moved on since), and
  // whether it is the note itself (`NotesEngine::note_known`) or only a stand-in while the note
  // is not known yet.
  virtual void record_changed(const NoteRecord& record, std::uint64_t generation,
                              bool known) = 0;
  // 1
  virtual void status_changed(std::uint8_t status) = 0;
};

// What an engine is built from.
struct NotesEngineParts {
  std::string session;     // names the store key
  std::string auth_token;  // bearer token of every request
  std::string base_url;    // the service's base URL
  std::shared_ptr<core::KvStoreCapability> kv;
  std::shared_ptr<core::HttpCapability> http;
  std::shared_ptr<NoteEvents> events;
  async::Spawner spawner;  // the notes runtime (tests: a PolledExecutor)
  async::Clock* clock;     // monotonic; the spawner's executor's timers read the same clock
  const WallClock* wall;   // for the records' edit times
};

class NotesEngine : public std::enable_shared_from_this<NotesEngine> {
 public:
  // Idle, generation 0, retry delay 1000 ms, nothing held back; starts from `loaded.record`.
  static std::shared_ptr<NotesEngine> create(NotesEngineParts parts, LoadedNote loaded);

  NotesEngine(const NotesEngine&) = delete;
  NotesEngine& operator=(const NotesEngine&) = delete;

  // Fetches the service's note and merges it; a record that is still dirty then goes through
  // a normal pass (with retries). While the note is not known a failed fetch is tried again by
  // itself after the retry delay (2, 4, 8, 16, 30, 30 ... s), until the note is known, the
  // engine is closed or nobody holds it any more: until then the device can show and edit
  // nothing. Spawn it on the notes runtime.
  async::Task<void> initial_fetch();
  // A keystroke: the whole new text, copied into the record's own buffer under the record
  // lock (the buffer is reused from keystroke to keystroke: once the note stops growing, a
  // keystroke allocates nothing for it, nor frees the old text under the lock). Never waits
  // for the store or the network. Ignored while the note is not known: an edit of a note this
  // device never showed would replace it, in the store and on the service.
  void local_edit(std::string_view text);
  // One manual pass: PUT the record if it is dirty, then GET. A text the service refused as
  // too large is not offered again (a 413 now counts the same): the pass only fetches, and ends
  // showing kTooLarge while the record holds that text. Saves what it changed; never retries
  // the exchange.
  async::Task<void> sync_now();
  // Saves the current record (the quit path). True when the store holds it (or nothing is to be
  // saved any more because the engine is closed).
  async::Task<bool> flush();
  // Sign-out: from now on nothing is saved, sent or applied, and queued passes end.
  void close();

  std::uint8_t status() const { return status_.load(std::memory_order_acquire); }
  bool is_dirty() const;
  // Whether the record holds the note itself, which the screen shows and the user may edit: a
  // record read from the store, or the service's answer to a GET (an empty note counts). Until
  // then (nothing stored, a value that does not read, a store that could not be read) the
  // record is an empty stand-in: no edit is taken and nothing is saved.
  bool note_known() const;
  std::uint64_t edit_generation() const { return edit_generation_.load(std::memory_order_acquire); }
  // A copy of the record (tests, diagnostics).
  NoteRecord record() const;
  // No debounce, deferred apply or pass is under way and no exchange holds the turn (a retry
  // may be waiting for its time). Meaningful once the executor has nothing ready. For tests.
  bool quiet() const { return work_->load() == 0 && !turn_.busy(); }
  const std::string& session() const { return parts_.session; }
  const std::shared_ptr<core::KvStoreCapability>& kv() const { return parts_.kv; }
  const async::Spawner& spawner() const { return parts_.spawner; }

 private:
  // The record and what is kept with it, under one lock.
  struct RecordState {
    NoteRecord record;
    std::uint64_t generation = 0;                 // edit generation `record` was written at
    std::optional<async::Instant> edited_at;      // monotonic time of the last local edit
    std::optional<async::Instant> unsaved_since;  // first local edit not yet in the store
    bool known = false;                           // see note_known
    bool closed = false;
    // The edit generation whose text the service refused as too large (413): that text is
    // kept and stored but not sent again; an edit (a new generation) is.
    std::optional<std::uint64_t> refused;
  };
  // A record copied for a save or an exchange.
  struct Snapshot {
    NoteRecord record;
    std::uint64_t generation = 0;
  };
  struct SaveOutcome {
    bool saved = false;
    std::optional<Snapshot> snapshot;  // nullopt: the engine is closed
  };
  using Pending = std::optional<std::pair<std::string, std::uint64_t>>;

  NotesEngine(NotesEngineParts parts, LoadedNote loaded);

  template <class Fn>
  auto with_record(Fn&& section) const;
  template <class Fn>
  auto with_pending(Fn&& section) const;

  // Counts a task's work while it lives: the debounce and deferred apply tasks and the passes.
  class WorkToken;

  // The passes, as coroutines holding their own handle on the engine. `again`: an automatic
  // try of a fetch that failed while the note was not known; it shows syncing while out.
  static async::Task<void> run_initial_fetch(std::shared_ptr<NotesEngine> self, bool again);
  // The next such try, holding the engine only once its time has come.
  static async::Task<void> fetch_again(std::weak_ptr<NotesEngine> engine);
  static async::Task<void> run_sync_now(std::shared_ptr<NotesEngine> self);
  static async::Task<bool> run_flush(std::shared_ptr<NotesEngine> self);
  // Started kDebounce after the edit of generation `g`, holding the work counted since then.
  static async::Task<void> debounce(std::shared_ptr<NotesEngine> self, std::uint64_t g,
                                    WorkToken work);
  // Runs `again` (a pass or a fetch) once `delay_ms` has passed.
  static async::Task<void> retry(std::uint64_t delay_ms, async::Task<void> again);
  static async::Task<void> deferred_apply(std::shared_ptr<NotesEngine> self);
  static async::Task<void> save_and_sync(std::shared_ptr<NotesEngine> self, std::uint64_t g);
  // Copies the record and saves it (checking the store first, before the first save).
  static async::Task<SaveOutcome> save_current(std::shared_ptr<NotesEngine> self);
  // Before the first save: a stored value that could not be read, or a store that could not be
  // read at load, is dealt with so that no save writes over a value nobody has seen.
  static async::Task<bool> check_store(std::shared_ptr<NotesEngine> self);

  void on_put_success(const std::string& sent, std::string content, std::uint64_t version);
  // `put`: the failed exchange was a PUT (a 413 then means the text, not a passing fault).
  void on_sync_error(const NotesError& error, bool put);
  // The text of generation `generation` was refused as too large.
  void refuse(std::uint64_t generation);
  std::optional<std::uint64_t> refused_generation() const;
  // Whether the record as it is now holds the refused text.
  bool holds_refused_text() const;
  // Merges a note the service sent; true when the record changed (it then needs a save).
  void apply_remote(std::string content, std::uint64_t version);
  bool apply_pending_remote();
  void set_status(std::uint8_t status);
  void emit_record();
  // After a failed save outside a pass: failed, and a retry that saves again.
  void after_failed_save();
  // Schedules `again` after the current retry delay (which the failure has already grown).
  void spawn_retry(async::Task<void> again);
  // The save-and-sync pass of generation `g`, tried again.
  void spawn_pass_retry(std::uint64_t g);
  bool recent_locked(const RecordState& state) const;
  bool closed() const;

  // Ends a pass that set syncing: if it is destroyed before finishing (abandoned at a time
  // limit), the status becomes failed so that syncing never outlives its pass.
  class SyncingGuard;

  NotesEngineParts parts_;
  ExchangeTurn turn_;
  std::shared_ptr<std::atomic<int>> work_ = std::make_shared<std::atomic<int>>(0);
  std::atomic<std::uint64_t> edit_generation_{0};
  std::atomic<std::int64_t> last_local_edit_ms_{0};
  std::atomic<std::uint8_t> status_{kIdle};
  std::atomic<std::uint64_t> retry_delay_ms_{kFirstRetryDelayMs};
  // The record lock: the record and its edit bookkeeping.
  mutable core::Guarded<RecordState> record_;
  // The held-back service note (text, version); the worker's alone.
  mutable core::Guarded<Pending> pending_;
  // How the store was found at load, until the first save has dealt with it. Worker only.
  StoredNote found_;
  core::Bytes unreadable_value_;
  bool store_checked_ = false;
};

}  // namespace notes
