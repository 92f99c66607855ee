#include "app/notes/engine.h"

#include <type_traits>

#include "core/boundary/log.h"
#include "core/capabilities/fatal.h"
#include "lib/async/timers.h"

namespace notes {

namespace {
constexpr std::string_view kUnreadableLine = "notes: stored note unreadable; kept aside";
constexpr std::string_view kUnauthorizedLine = "notes: 401 from server; sign in again";

}  // namespace

class NotesEngine::SyncingGuard {
 public:
  explicit SyncingGuard(NotesEngine& engine) : engine_(engine) {}
  SyncingGuard(const SyncingGuard&) = delete;
  SyncingGuard& operator=(const SyncingGuard&) = delete;
  ~SyncingGuard() {
    if (active_ && !engine_.closed()) engine_.set_status(kFailed);
  }
  // The pass has set syncing; from now on it must finish to leave that status.
  void arm() { active_ = true; }
  void finish() { active_ = false; }

 private:
  NotesEngine& engine_;
  bool active_ = false;
};

class NotesEngine::WorkToken {
 public:
  explicit WorkToken(const NotesEngine& engine) : counter_(engine.work_) { counter_->fetch_add(1); }
  // Moved into the task that carries on the work; the moved-from token counts nothing.
  WorkToken(WorkToken&&) noexcept = default;
  WorkToken& operator=(WorkToken&&) = delete;
  ~WorkToken() {
    if (counter_) counter_->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<int>> counter_;  // outlives the engine if it must; null once moved
};

template <class Fn>
auto NotesEngine::with_record(Fn&& section) const {
  auto held = record_.with(std::forward<Fn>(section));
  if (!held.ok()) core::fatal("notes engine: the record lock is poisoned");
  if constexpr (!std::is_void_v<std::invoke_result_t<Fn&, RecordState&>>) {
    return std::move(held).value();
  }
}

template <class Fn>
auto NotesEngine::with_pending(Fn&& section) const {
  auto held = pending_.with(std::forward<Fn>(section));
  if (!held.ok()) core::fatal("notes engine: the pending-note lock is poisoned");
  if constexpr (!std::is_void_v<std::invoke_result_t<Fn&, Pending&>>) {
    return std::move(held).value();
  }
}

NotesEngine::NotesEngine(NotesEngineParts parts, LoadedNote loaded)
    : parts_(std::move(parts)),
      found_(loaded.found),
      unreadable_value_(std::move(loaded.unreadable_value)) {
  with_record([&](RecordState& state) {
    state.record = std::move(loaded.record);
    state.known = found_ == StoredNote::readable;
  });
  store_checked_ = found_ == StoredNote::absent || found_ == StoredNote::readable;
}

std::shared_ptr<NotesEngine> NotesEngine::create(NotesEngineParts parts, LoadedNote loaded) {
  return std::shared_ptr<NotesEngine>(new NotesEngine(std::move(parts), std::move(loaded)));
}

// ---- the calls of the home screen ----

async::Task<void> NotesEngine::initial_fetch() {
  return run_initial_fetch(shared_from_this(), false);
}
async::Task<void> NotesEngine::sync_now() { return run_sync_now(shared_from_this()); }
async::Task<bool> NotesEngine::flush() { return run_flush(shared_from_this()); }

void NotesEngine::local_edit(std::string_view text) {
  const std::int64_t now_ms = wall_ms(parts_.wall->now());
  const async::Instant now = parts_.clock->now();
  const std::optional<std::uint64_t> taken =
      with_record([&](RecordState& state) -> std::optional<std::uint64_t> {
    if (state.closed || !state.known) return std::nullopt;
    // The generation moves under the record lock, so a snapshot's generation always matches
    // its content.
    const std::uint64_t g = edit_generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
    state.record.content.assign(text);
    state.record.last_edited_at_ms = now_ms;
    state.record.dirty = true;
    state.generation = g;
    state.edited_at = now;
    if (!state.unsaved_since.has_value()) state.unsaved_since = now;
    return g;
  });
  if (!taken.has_value()) return;
  last_local_edit_ms_.store(now_ms, std::memory_order_release);
  // The debounce starts on the worker once its time has come: typing sets one timer per
  // keystroke but wakes the worker only when its deadline is the earliest, not on every key.
  // Its work counts from now, so the engine is not quiet while it waits.
  parts_.spawner.spawn_after(kDebounce, debounce(shared_from_this(), *taken, WorkToken(*this)));
}

void NotesEngine::close() {
  with_record([&](RecordState& state) {
    state.closed = true;
    edit_generation_.fetch_add(1, std::memory_order_acq_rel);
  });
}

bool NotesEngine::note_known() const {
  return with_record([](RecordState& state) { return state.known; });
}

bool NotesEngine::is_dirty() const {
  return with_record([](RecordState& state) { return state.record.dirty; });
}

NoteRecord NotesEngine::record() const {
  return with_record([](RecordState& state) { return state.record; });
}

bool NotesEngine::closed() const {
  return with_record([](RecordState& state) { return state.closed; });
}

bool NotesEngine::recent_locked(const RecordState& state) const {
  return is_recent_edit(state.record.last_edited_at_ms, state.edited_at, parts_.clock->now());
}

// ---- background tasks ----

async::Task<void> NotesEngine::debounce(std::shared_ptr<NotesEngine> self, std::uint64_t g,
                                        [[maybe_unused]] WorkToken work) {
  // `work`, kept in the frame, counts until the task ends.
  if (self->edit_generation() == g) {
    co_await save_and_sync(std::move(self), g);
    co_return;
  }
  // A newer edit has its own task. Typing that never pauses is still saved every few seconds
  // (a save only: sending waits for the pause).
  const async::Instant now = self->parts_.clock->now();
  const bool due = self->with_record([&](RecordState& state) {
    return !state.closed && state.unsaved_since.has_value() &&
           now - *state.unsaved_since >= kBurstSaveInterval - kDebounce;
  });
  if (due) (void)co_await save_current(self);
}

async::Task<void> NotesEngine::retry(std::uint64_t delay_ms, async::Task<void> again) {
  co_await async::sleep_for(std::chrono::milliseconds(delay_ms));
  co_await std::move(again);
}

async::Task<void> NotesEngine::fetch_again(std::weak_ptr<NotesEngine> engine) {
  // Let go (the screen that showed it is gone): nobody waits for the note.
  std::shared_ptr<NotesEngine> self = engine.lock();
  if (!self) co_return;
  co_await run_initial_fetch(std::move(self), true);
}

async::Task<void> NotesEngine::deferred_apply(std::shared_ptr<NotesEngine> self) {
  const WorkToken work(*self);
  co_await async::sleep_for(kDeferredApply);
  if (!self->apply_pending_remote()) co_return;
  const SaveOutcome saved = co_await save_current(self);
  if (saved.snapshot.has_value() && !saved.saved) self->after_failed_save();
}

void NotesEngine::spawn_retry(async::Task<void> again) {
  parts_.spawner.spawn(retry(retry_delay_ms_.load(), std::move(again)));
}

void NotesEngine::spawn_pass_retry(std::uint64_t g) {
  spawn_retry(save_and_sync(shared_from_this(), g));
}

void NotesEngine::after_failed_save() {
  set_status(kFailed);
  retry_delay_ms_.store(next_retry_delay(retry_delay_ms_.load()));
  spawn_pass_retry(edit_generation());
}

// ---- saving ----

async::Task<bool> NotesEngine::check_store(std::shared_ptr<NotesEngine> self) {
  if (self->found_ == StoredNote::read_failed) {
    // The load could not read the store: read again, and keep whatever is there aside unless
    // it is what this engine started from (nothing, or the empty record).
    auto again = co_await self->parts_.kv->get(note_key(self->parts_.session));
    if (!again.ok()) co_return false;
    if (again.value().has_value()) {
      const core::Bytes& value = *again.value();
      auto record = read_note_record(
          std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
      // Nothing typed and no note shown yet (a service's answer shown is newer than a load).
      const bool untouched = self->edit_generation() == 0 && !self->note_known();
      if (record.has_value() && untouched) {
        // The stored record is what the engine should have started from (its unsent edits
        // included).
        self->with_record([&](RecordState& state) {
          if (state.closed) return;
          state.record = std::move(*record);
          state.known = true;
        });
        self->emit_record();
      } else if (value != *write_note_record(NoteRecord{})) {
        self->found_ = StoredNote::unreadable;
        self->unreadable_value_ = std::move(*again.value());
      }
    }
  }
  if (self->found_ == StoredNote::unreadable) {
    const bool kept = co_await keep_note_aside(self->parts_.kv, self->parts_.session,
                                               self->unreadable_value_);
    if (!kept) co_return false;
    core::log_line(kUnreadableLine);
    self->unreadable_value_.clear();
    self->unreadable_value_.shrink_to_fit();
  }
  self->found_ = StoredNote::readable;
  self->store_checked_ = true;
  co_return true;
}

async::Task<NotesEngine::SaveOutcome> NotesEngine::save_current(
    std::shared_ptr<NotesEngine> self) {
  if (!self->note_known()) {
    // The record is a stand-in, not the note: the store keeps what it holds (a stand-in saved
    // would read as the note at the next start). Nothing is lost, so nothing failed.
    co_return SaveOutcome{true, std::nullopt};
  }
  if (!self->store_checked_) {
    if (self->closed()) co_return SaveOutcome{};
    const bool checked = co_await check_store(self);
    if (!checked) {
      // Never write over a value that could not be read or kept aside: the save failed.
      auto snapshot = self->with_record([](RecordState& state) -> std::optional<Snapshot> {
        if (state.closed) return std::nullopt;
        return Snapshot{state.record, state.generation};
      });
      co_return SaveOutcome{false, std::move(snapshot)};
    }
  }
  // Copy and write in this one poll: the store's capability completes inline.
  auto snapshot = self->with_record([](RecordState& state) -> std::optional<Snapshot> {
    if (state.closed) return std::nullopt;
    return Snapshot{state.record, state.generation};
  });
  if (!snapshot.has_value()) co_return SaveOutcome{};
  auto bytes = write_note_record(snapshot->record);
  bool saved = false;
  if (bytes.has_value()) {
    saved = co_await save_note_bytes(self->parts_.kv, self->parts_.session, std::move(*bytes));
  }
  if (saved) {
    const std::uint64_t g = snapshot->generation;
    self->with_record([g](RecordState& state) {
      // Edits made since the copy stay counted as unsaved.
      if (state.generation == g) state.unsaved_since.reset();
    });
  }
  co_return SaveOutcome{saved, std::move(snapshot)};
}

async::Task<bool> NotesEngine::run_flush(std::shared_ptr<NotesEngine> self) {
  const SaveOutcome saved = co_await save_current(self);
  co_return saved.saved || !saved.snapshot.has_value();
}

// ---- passes ----

async::Task<void> NotesEngine::save_and_sync(std::shared_ptr<NotesEngine> self,
                                             std::uint64_t g) {
  const WorkToken work(*self);
  if (self->edit_generation() != g) co_return;
  SaveOutcome first = co_await save_current(self);
  if (!first.snapshot.has_value()) co_return;  // closed
  PassOutcome outcome;
  outcome.saved = first.saved;

  if (!first.snapshot->record.dirty) {
    // Nothing to send; the status is decided after any exchange in flight has ended.
    ExchangeTurn::Hold turn = co_await self->turn_.acquire();
    if (self->edit_generation() != g) co_return;
    if (self->apply_pending_remote()) {
      const SaveOutcome again = co_await save_current(self);
      outcome.saved = outcome.saved && again.saved;
    }
  } else {
    // Saved (or tried to); now wait for the turn to send.
    ExchangeTurn::Hold turn = co_await self->turn_.acquire();
    if (self->edit_generation() != g) co_return;  // a newer edit's pass takes over
    auto fresh = self->with_record([](RecordState& state) -> std::optional<Snapshot> {
      if (state.closed) return std::nullopt;
      return Snapshot{state.record, state.generation};
    });
    if (!fresh.has_value()) co_return;
    if (!fresh->record.dirty) {
      // Another exchange got this text accepted while this pass waited.
      turn.reset();
      if (self->apply_pending_remote()) {
        const SaveOutcome again = co_await save_current(self);
        if (!again.saved && again.snapshot.has_value()) self->after_failed_save();
      }
      co_return;
    }
    if (fresh->record.content != first.snapshot->record.content) {
      // Only the engine changes the text without a new generation; keep "saved before sent".
      const SaveOutcome again = co_await save_current(self);
      if (!again.snapshot.has_value()) co_return;
      outcome.saved = again.saved;
      fresh = std::move(again.snapshot);
    }
    if (is_refused_text(fresh->record.dirty, fresh->generation, self->refused_generation())) {
      // Refused as too large and not edited since: kept in the store, not sent again.
      outcome.refused = true;
    } else {
      SyncingGuard guard(*self);
      self->set_status(kSyncing);
      guard.arm();
      outcome.sent = true;
      auto answer = co_await push_note(self->parts_.http, self->parts_.base_url,
                                       self->parts_.auth_token, fresh->record.content,
                                       fresh->record.base_version);
      if (self->closed()) {
        guard.finish();
        co_return;
      }
      if (answer.ok()) {
        self->on_put_success(fresh->record.content, std::move(answer.value().content),
                             answer.value().version);
        const SaveOutcome after = co_await save_current(self);
        outcome.saved_after = after.saved;
      } else {
        outcome.error = answer.error();
        if (answer.error().kind == NotesErrorKind::Unauthorized) {
          core::log_line(kUnauthorizedLine);
        }
        if (answer.error().kind == NotesErrorKind::TooLarge) self->refuse(fresh->generation);
      }
      guard.finish();
    }
  }

  const PassVerdict verdict = pass_verdict(outcome, self->retry_delay_ms_.load());
  self->set_status(verdict.status);
  self->retry_delay_ms_.store(verdict.next_delay_ms);
  if (verdict.retry) self->spawn_pass_retry(g);
  if (outcome.sent) self->parts_.spawner.spawn(deferred_apply(self));
}

async::Task<void> NotesEngine::run_initial_fetch(std::shared_ptr<NotesEngine> self, bool again) {
  const WorkToken work(*self);
  // A try ends once there is no note to bring (a manual sync brought it, or sign-out).
  if (again && (self->closed() || self->note_known())) co_return;
  // A store that could not be read at load is read again first: an untouched engine takes up
  // what it holds.
  if (!self->store_checked_ && self->found_ == StoredNote::read_failed && !self->closed()) {
    (void)co_await check_store(self);
  }
  const std::uint64_t g = self->edit_generation();
  const bool known = self->note_known();
  {
    ExchangeTurn::Hold turn = co_await self->turn_.acquire();
    if (self->closed()) co_return;
    // A manual sync brought the note while this try waited for its turn.
    if (again && !known && self->note_known()) co_return;
    // The first fetch shows as syncing on the screen while the note is not known; a try after
    // a failure changes the failure's status, so it says so itself.
    SyncingGuard guard(*self);
    if (again) {
      self->set_status(kSyncing);
      guard.arm();
    }
    auto answer = co_await fetch_note(self->parts_.http, self->parts_.base_url,
                                      self->parts_.auth_token);
    guard.finish();
    if (self->closed()) co_return;
    if (!answer.ok()) {
      self->on_sync_error(answer.error(), false);
      // Without the note the device can show and edit nothing: ask again.
      if (!self->note_known()) self->spawn_retry(fetch_again(self));
    } else {
      // The tries' delays start again after a success, as the passes' do.
      if (again) self->retry_delay_ms_.store(kFirstRetryDelayMs);
      self->apply_remote(std::move(answer.value().content), answer.value().version);
      const SaveOutcome saved = co_await save_current(self);
      if (!saved.snapshot.has_value()) co_return;
      if (!saved.saved) {
        self->after_failed_save();
      } else if (!saved.snapshot->record.dirty) {
        self->set_status(kIdle);
      }
    }
  }
  // A record loaded with unsent edits and not touched since goes out now, as a normal pass;
  // typing since has its own pass.
  if (self->edit_generation() == g && self->is_dirty()) {
    co_await save_and_sync(std::move(self), g);
  }
}

async::Task<void> NotesEngine::run_sync_now(std::shared_ptr<NotesEngine> self) {
  const WorkToken work(*self);
  ExchangeTurn::Hold turn = co_await self->turn_.acquire();
  if (self->closed()) co_return;
  // Saved before it is sent, like every pass: the store never holds a text older than one the
  // service took from this device.
  SaveOutcome first;
  if (self->is_dirty()) {
    first = co_await save_current(self);
    if (!first.snapshot.has_value()) co_return;
  }
  bool saved = !first.snapshot.has_value() || first.saved;
  SyncingGuard guard(*self);
  self->set_status(kSyncing);
  guard.arm();
  // A text the service refused as too large is not offered again: the pass only asks for the
  // service's note. A refusal now does the same; neither is a failure of the sync.
  if (first.snapshot.has_value() && first.snapshot->record.dirty &&
      !is_refused_text(first.snapshot->record.dirty, first.snapshot->generation,
                       self->refused_generation())) {
    const NoteRecord& copy = first.snapshot->record;
    auto answer = co_await push_note(self->parts_.http, self->parts_.base_url,
                                     self->parts_.auth_token, copy.content, copy.base_version);
    if (self->closed()) {
      guard.finish();
      co_return;
    }
    if (answer.ok()) {
      self->on_put_success(copy.content, std::move(answer.value().content),
                           answer.value().version);
      saved = (co_await save_current(self)).saved && saved;
    } else if (answer.error().kind == NotesErrorKind::TooLarge) {
      self->refuse(first.snapshot->generation);
    } else {
      self->on_sync_error(answer.error(), true);
      guard.finish();
      if (!saved) self->spawn_pass_retry(self->edit_generation());
      co_return;
    }
  }
  auto fetched = co_await fetch_note(self->parts_.http, self->parts_.base_url,
                                     self->parts_.auth_token);
  if (self->closed()) {
    guard.finish();
    co_return;
  }
  guard.finish();
  if (!fetched.ok()) {
    self->on_sync_error(fetched.error(), false);
    if (!saved) self->spawn_pass_retry(self->edit_generation());
    co_return;
  }
  self->apply_remote(std::move(fetched.value().content), fetched.value().version);
  saved = (co_await save_current(self)).saved && saved;
  if (!saved) {
    self->after_failed_save();
    co_return;
  }
  self->set_status(self->holds_refused_text() ? kTooLarge : kIdle);
  self->retry_delay_ms_.store(kFirstRetryDelayMs);
}

// ---- steps ----

void NotesEngine::on_put_success(const std::string& sent, std::string content,
                                 std::uint64_t version) {
  const bool applied = with_record([&](RecordState& state) {
    if (state.closed) return false;
    if (state.record.content == sent) {
      state.record.content = std::move(content);
      state.record.dirty = false;
    }
    state.record.base_version = version;
    return true;
  });
  if (!applied) return;
  with_pending([](Pending& pending) { pending.reset(); });
  emit_record();
}

void NotesEngine::on_sync_error(const NotesError& error, bool put) {
  if (error.kind == NotesErrorKind::Unauthorized) core::log_line(kUnauthorizedLine);
  set_status(status_after_error(error.kind, put));
  retry_delay_ms_.store(next_retry_delay(retry_delay_ms_.load()));
}

void NotesEngine::refuse(std::uint64_t generation) {
  with_record([generation](RecordState& state) { state.refused = generation; });
}

std::optional<std::uint64_t> NotesEngine::refused_generation() const {
  return with_record([](RecordState& state) { return state.refused; });
}

bool NotesEngine::holds_refused_text() const {
  return with_record([](RecordState& state) {
    return is_refused_text(state.record.dirty, state.generation, state.refused);
  });
}

void NotesEngine::apply_remote(std::string content, std::uint64_t version) {
  // Decide and write under one hold of the record lock: a keystroke can come between two
  // holds and would be overwritten.
  Pending held;
  const bool applied = with_record([&](RecordState& state) {
    if (state.closed) return false;
    switch (merge_decision(state.record.dirty, recent_locked(state))) {
      case Merge::hold_dirty:
      case Merge::hold_recent:
        state.record.base_version = version;
        held.emplace(std::move(content), version);
        break;
      case Merge::replace:
        state.record.content = std::move(content);
        state.record.base_version = version;
        state.record.dirty = false;
        break;
    }
    state.known = true;
    return true;
  });
  if (!applied) return;
  const bool holding = held.has_value();
  with_pending([&](Pending& pending) { pending = std::move(held); });
  emit_record();
  // A held text is applied once the note is clean and quiet.
  if (holding) parts_.spawner.spawn(deferred_apply(shared_from_this()));
}

bool NotesEngine::apply_pending_remote() {
  // The held note is the worker's alone: peek, decide and write under the record lock, and
  // only then clear it.
  Pending held = with_pending([](Pending& pending) { return pending; });
  if (!held.has_value()) return false;
  const bool applied = with_record([&](RecordState& state) {
    if (state.closed) return false;
    if (!may_apply_pending(state.record.dirty, recent_locked(state))) return false;
    state.record.content = std::move(held->first);
    state.record.base_version = held->second;
    state.record.dirty = false;
    return true;
  });
  if (!applied) return false;
  with_pending([](Pending& pending) { pending.reset(); });
  emit_record();
  return true;
}

void NotesEngine::set_status(std::uint8_t status) {
  status_.store(status, std::memory_order_release);
  parts_.events->status_changed(status);
}

void NotesEngine::emit_record() {
  struct Shown {
    Snapshot snapshot;
    bool known = false;
  };
  Shown copy = with_record([](RecordState& state) {
    return Shown{Snapshot{state.record, state.generation}, state.known};
  });
  parts_.events->record_changed(copy.snapshot.record, copy.snapshot.generation, copy.known);
}

}  // namespace notes
