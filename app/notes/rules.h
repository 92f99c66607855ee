// The notes engine's decisions as plain functions over values: the sync statuses, the merge of
// a note the service sent, the outcome of a pass, the retry delays and the clock rules. The
// engine applies them under its locks; tests check them as tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/notes/transport.h"
#include "lib/async/clock.h"

namespace notes {

// Sync status values, as the home screen shows them.
inline constexpr std::uint8_t kIdle = 0;     // nothing in flight; the last exchange succeeded
inline constexpr std::uint8_t kSyncing = 1;  // a request is about to go out or is in flight
inline constexpr std::uint8_t kOffline = 2;  // the last request failed with Transport
inline constexpr std::uint8_t kFailed = 3;   // an HTTP failure, a refused token, a failed save
// The service refused the note's text as too large (413). Not a passing fault: that text is not
// sent again; the next edit is.
inline constexpr std::uint8_t kTooLarge = 4;

// Timing.
inline constexpr std::chrono::milliseconds kDebounce{600};
inline constexpr std::chrono::milliseconds kRecentEdit{600};
inline constexpr std::chrono::milliseconds kDeferredApply{600};
// Typing that never pauses for the debounce is still saved this often.
inline constexpr std::chrono::milliseconds kBurstSaveInterval{5000};
inline constexpr std::uint64_t kFirstRetryDelayMs = 1000;
inline constexpr std::uint64_t kMaxRetryDelayMs = 30000;

// Milliseconds since the Unix epoch: seconds times 1000 plus nanoseconds divided by 10^6; a
// time before the epoch gives 0.
std::int64_t wall_ms(std::chrono::system_clock::time_point now);

// Whether a local edit is recent enough to hold back a note the service sent: an edit whose
// wall time is 0 (none, or a clock before 1970) never is; otherwise it is when less than the
// window has passed on the monotonic clock since it.
bool is_recent_edit(std::int64_t last_edit_ms, std::optional<async::Instant> edited_at,
                    async::Instant now);

// What a note the service sent does to the record.
enum class Merge {
  hold_dirty,   // local edits are unsent: keep them, take the version, hold the text
  hold_recent,  // clean but just edited: keep the text, take the version, hold the text
  replace,      // clean and quiet: the service's text replaces the local one
};
Merge merge_decision(bool dirty, bool recent);

// Whether a pending (held-back) service text may replace the record now.
bool may_apply_pending(bool dirty, bool recent);

// The status an exchange's failure leaves (a refused token is a failure the user must act on).
// A 413 is about the text a PUT offered: to a PUT it leaves kTooLarge, to a GET it is a plain
// failure.
std::uint8_t status_after_error(NotesErrorKind kind, bool put);

// Whether the record's text is the one the service refused as too large: a dirty record still
// at the edit generation whose text got the 413. Such a text is kept and stored, not sent.
bool is_refused_text(bool dirty, std::uint64_t generation,
                     std::optional<std::uint64_t> refused_generation);

// The next retry delay after a failure: twice the current one (saturating), at most 30000 ms.
std::uint64_t next_retry_delay(std::uint64_t current_ms);

// What a save-and-sync pass ends with.
struct PassOutcome {
  bool saved = false;                 // the save before sending succeeded
  bool sent = false;                  // a PUT went out
  std::optional<NotesError> error;    // the PUT failed
  bool saved_after = true;            // the save after a successful PUT succeeded
  bool refused = false;               // the text was refused as too large before: not sent
};
struct PassVerdict {
  std::uint8_t status = kIdle;
  bool retry = false;  // schedule the pass again after the (new) retry delay; never for a text
                       // the service refused as too large: only an edit sends again
  std::uint64_t next_delay_ms = kFirstRetryDelayMs;

  bool operator==(const PassVerdict&) const = default;
};
PassVerdict pass_verdict(const PassOutcome& outcome, std::uint64_t delay_ms);

}  // namespace notes
