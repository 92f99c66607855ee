/*
 * Table tests for the notes rules. Each test feeds fixed inputs and compares the returned time,
 * flag, merge, status or verdict with expected values. They pin the boundaries: the 600 ms recent
 * window, clamping before the epoch, the saturating delay doubling, and every mix of save, send,
 * error and refusal in a pass.
 */
#include "app/notes/rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace notes {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(RulesTest, WallMillisecondsFollowTheEpochAndClampBeforeIt) {
  // A whole positive millisecond count comes back unchanged.
  EXPECT_EQ(wall_ms(system_clock::time_point(milliseconds(1700000000123))), 1700000000123);
  // 1999 µs truncates to 1 ms rather than rounding to 2.
  EXPECT_EQ(wall_ms(system_clock::time_point(std::chrono::microseconds(1999))), 1);
  // The epoch itself and every time before it give 0.
  EXPECT_EQ(wall_ms(system_clock::time_point{}), 0);
  EXPECT_EQ(wall_ms(system_clock::time_point(milliseconds(-1))), 0);
  EXPECT_EQ(wall_ms(system_clock::time_point(std::chrono::hours(-24 * 365))), 0);
}

TEST(RulesTest, AnEditIsRecentForSixHundredMillisecondsUnlessItsTimeIsZero) {
  // The edit's monotonic instant; each case asks about edit + later.
  const async::Instant edit{milliseconds(10'000)};
  struct Case {
    std::int64_t edit_ms;
    std::optional<async::Instant> edited_at;
    milliseconds later;
    bool recent;
  };
  // 599 ms is still recent and 600 ms is not; a wall time of 0 or a missing instant is never
  // recent, even 1 ms later.
  const Case cases[] = {
      {5, edit, milliseconds(0), true},   {5, edit, milliseconds(599), true},
      {5, edit, milliseconds(600), false}, {5, edit, milliseconds(5000), false},
      {0, edit, milliseconds(1), false},  {5, std::nullopt, milliseconds(1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_recent_edit(c.edit_ms, c.edited_at, edit + c.later), c.recent)
        << c.edit_ms << " " << c.later.count();
  }
}

TEST(RulesTest, MergeDecision) {
  EXPECT_EQ(merge_decision(true, true), Merge::hold_dirty);
  EXPECT_EQ(merge_decision(true, false), Merge::hold_dirty);
  EXPECT_EQ(merge_decision(false, true), Merge::hold_recent);
  EXPECT_EQ(merge_decision(false, false), Merge::replace);
  // may_apply_pending is true exactly where merge_decision gives replace: neither dirty nor
  // recent.
  EXPECT_TRUE(may_apply_pending(false, false));
  EXPECT_FALSE(may_apply_pending(true, false));
  EXPECT_FALSE(may_apply_pending(false, true));
}

TEST(RulesTest, RetryDelaysDoubleToThirtySecondsAndSaturate) {
  std::vector<std::uint64_t> seen;
  std::uint64_t delay = kFirstRetryDelayMs;
  // From 1000 ms the delays go 2000, 4000, 8000, 16000; the next doubling, 32000, is capped to
  // 30000 and stays there.
  for (int i = 0; i < 7; ++i) seen.push_back(delay = next_retry_delay(delay));
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  // Both inputs exceed max/2, so they saturate instead of wrapping and are then capped.
  EXPECT_EQ(next_retry_delay(UINT64_MAX), kMaxRetryDelayMs);
  EXPECT_EQ(next_retry_delay(UINT64_MAX / 2 + 1), kMaxRetryDelayMs);
}

TEST(RulesTest, PassVerdicts) {
  using K = NotesErrorKind;
  struct Case {
    PassOutcome outcome;
    PassVerdict verdict;
  };
  // The fields are positional: saved, sent, error, saved_after, with refused as an optional fifth.
  // Every case starts from a 4000 ms delay, so a retry shows 8000 and a kept delay shows 4000.
  const Case cases[] = {
      // PUT accepted, both saves done.
      {{true, true, std::nullopt, true}, {kIdle, false, 1000}},
      // Clean record saved.
      {{true, false, std::nullopt, true}, {kIdle, false, 1000}},
      // Clean record, save failed: failed, and a retry that saves again.
      {{false, false, std::nullopt, true}, {kFailed, true, 8000}},
      // Save failed but the PUT went through: still failed, retried.
      {{false, true, std::nullopt, true}, {kFailed, true, 8000}},
      // The save after the accepted PUT failed.
      {{true, true, std::nullopt, false}, {kFailed, true, 8000}},
      {{true, true, NotesError{K::Transport, 0}, true}, {kOffline, true, 8000}},
      {{true, true, NotesError{K::Http, 0}, true}, {kFailed, true, 8000}},
      {{true, true, NotesError{K::Http, 409}, true}, {kFailed, true, 8000}},
      {{true, true, NotesError{K::Unauthorized, 0}, true}, {kFailed, true, 8000}},
      // A 413 is no passing fault: no retry, and the delay stays as it was.
      {{true, true, NotesError{K::TooLarge, 0}, true}, {kTooLarge, false, 4000}},
      // A text refused before, not sent again.
      {{true, false, std::nullopt, true, true}, {kTooLarge, false, 4000}},
      // ...but a failed save is retried (the retry saves and again sends nothing).
      {{false, true, NotesError{K::TooLarge, 0}, true}, {kFailed, true, 8000}},
      {{false, false, std::nullopt, true, true}, {kFailed, true, 8000}},
  };
  for (const Case& c : cases) {
    // Compares the whole verdict with PassVerdict's defaulted ==: status, retry and next delay.
    EXPECT_EQ(pass_verdict(c.outcome, 4000), c.verdict);
  }
}

TEST(RulesTest, ErrorStatuses) {
  struct Case {
    NotesErrorKind kind;
    bool put;
    std::uint8_t status;
  };
  // Only TooLarge depends on put: kTooLarge for a PUT and kFailed for a GET. Transport is kOffline
  // either way.
  const Case cases[] = {
      {NotesErrorKind::Transport, true, kOffline},   {NotesErrorKind::Transport, false, kOffline},
      {NotesErrorKind::Http, true, kFailed},         {NotesErrorKind::Http, false, kFailed},
      {NotesErrorKind::Unauthorized, true, kFailed}, {NotesErrorKind::Unauthorized, false, kFailed},
      {NotesErrorKind::TooLarge, true, kTooLarge},   {NotesErrorKind::TooLarge, false, kFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_after_error(c.kind, c.put), c.status) << int(c.kind) << " " << c.put;
  }
}

TEST(RulesTest, ARefusedTextIsTheDirtyRecordAtTheRefusedGeneration) {
  struct Case {
    bool dirty;
    std::uint64_t generation;
    std::optional<std::uint64_t> refused;
    bool is_refused;
  };
  // Generation 0 against a refused generation of 0 still matches: the optional holds 0 and is
  // compared by value, so it is not read as absent.
  const Case cases[] = {
      {true, 3, 3, true},              // unchanged since the 413
      {true, 4, 3, false},             // edited since: sent again
      {false, 3, 3, false},            // clean: nothing to send
      {true, 3, std::nullopt, false},  // never refused
      {true, 0, 0, true},              // the record loaded unsent, refused at start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_refused_text(c.dirty, c.generation, c.refused), c.is_refused)
        << c.dirty << " " << c.generation;
  }
}

}  // namespace
}  // namespace notes
