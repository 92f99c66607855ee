/*
 * Implements the notes rules as pure functions of their arguments, with no state of their own.
 * They cover wall time in epoch milliseconds, whether an edit is recent, how a note from the
 * service merges, which status a failure leaves and the retry-delay doubling. pass_verdict
 * combines status_after_error and next_retry_delay into the verdict for a finished save-and-sync
 * pass.
 */
#include "app/notes/rules.h"

#include <limits>

namespace notes {

std::int64_t wall_ms(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = now.time_since_epoch();
  // Any time before the epoch clamps to 0, the same value as the epoch itself; for example -1 ms
  // gives 0.
  if (since < system_clock::duration::zero()) return 0;
  const auto secs = duration_cast<seconds>(since);
  // Whole seconds plus the sub-second remainder, so positive times round down to the millisecond:
  // 1999 µs is 0 s and 1999000 ns, giving 1 ms.
  const auto nanos = duration_cast<nanoseconds>(since - secs);
  return static_cast<std::int64_t>(secs.count()) * 1000 +
         static_cast<std::int64_t>(nanos.count() / 1'000'000);
}

bool is_recent_edit(std::int64_t last_edit_ms, std::optional<async::Instant> edited_at,
                    async::Instant now) {
  if (last_edit_ms == 0 || !edited_at.has_value()) return false;
  // Strict less-than: 599 ms after the edit is recent, exactly 600 ms is not.
  return now - *edited_at < kRecentEdit;
}

Merge merge_decision(bool dirty, bool recent) {
  // Dirty is checked first, so dirty and recent together give hold_dirty.
  if (dirty) return Merge::hold_dirty;
  if (recent) return Merge::hold_recent;
  return Merge::replace;
}

bool may_apply_pending(bool dirty, bool recent) { return !dirty && !recent; }

std::uint8_t status_after_error(NotesErrorKind kind, bool put) {
  switch (kind) {
    case NotesErrorKind::Transport:
      return kOffline;
    case NotesErrorKind::TooLarge:
      return put ? kTooLarge : kFailed;
    case NotesErrorKind::Http:
    case NotesErrorKind::Unauthorized:
      return kFailed;
  }
  // Reached only for a value outside the four listed kinds.
  return kFailed;
}

bool is_refused_text(bool dirty, std::uint64_t generation,
                     std::optional<std::uint64_t> refused_generation) {
  return dirty && refused_generation == generation;
}

std::uint64_t next_retry_delay(std::uint64_t current_ms) {
  // Above max/2 a doubling would wrap, so it saturates to max, and the cap below then turns that
  // into kMaxRetryDelayMs.
  const std::uint64_t doubled = current_ms > std::numeric_limits<std::uint64_t>::max() / 2
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : current_ms * 2;
  return doubled < kMaxRetryDelayMs ? doubled : kMaxRetryDelayMs;
}

PassVerdict pass_verdict(const PassOutcome& outcome, std::uint64_t delay_ms) {
  // A text refused on an earlier pass counts as too large even when this pass has no error.
  const bool too_large = outcome.refused || (outcome.error.has_value() &&
                                             outcome.error->kind == NotesErrorKind::TooLarge);
  // A 413 does not return here, so that a failed save below can still take precedence over it.
  if (outcome.error.has_value() && !too_large) {
    return {status_after_error(outcome.error->kind, true), true, next_retry_delay(delay_ms)};
  }
  // Checked before too_large, so a refused text whose save failed still retries with kFailed.
  if (!outcome.saved || !outcome.saved_after) {
    // The store does not hold what the device has: try again, saving first (a refused text is
    // saved again, not sent).
    return {kFailed, true, next_retry_delay(delay_ms)};
  }
  // The service answered: no passing fault, so the delays neither grow nor start again.
  if (too_large) return {kTooLarge, false, delay_ms};
  // A good pass sets the delay back to the first retry delay.
  return {kIdle, false, kFirstRetryDelayMs};
}

}  // namespace notes
