#include "app/notes/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/notes/testing/engine_rig.h"
#include "core/boundary/log.h"
#include "lib/async/block_on.h"
#include "lib/async/timeout.h"

namespace notes {
namespace {

using std::chrono::milliseconds;
using testing::EngineRig;
using testing::kSession;
using testing::note_answer;
using testing::put_base_version;
using testing::put_content;
using testing::status_answer;
using testing::stored_record;

class EngineTest : public ::testing::Test {
 protected:
  std::size_t note_saves() const {
    const auto calls = rig.shell.calls();
    const std::string set = "kv_set " + note_key(kSession);
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), set));
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& r : rig.requests()) out.push_back(r.method);
    return out;
  }
  void seed(const NoteRecord& record) { rig.shell.kv->put(note_key(kSession), *write_note_record(record)); }
  // Starts the engine and answers its initial fetch.
  void start_synced(std::string_view content, std::uint64_t version) {
    rig.start();
    rig.answer(0, note_answer(content, version));
  }

  EngineRig rig;
  std::vector<std::string> log_;
};

TEST_F(EngineTest, ABurstOfEditsIsSavedAndSentOnce) {
  start_synced("", 1);
  const std::size_t saves = note_saves();
  rig.engine->local_edit("a");
  // A debounce waiting for its time is work under way.
  EXPECT_FALSE(rig.engine->quiet());
  rig.advance(milliseconds(200));
  rig.engine->local_edit("ab");
  rig.advance(milliseconds(200));
  rig.engine->local_edit("abc");
  rig.advance(milliseconds(599));
  EXPECT_EQ(note_saves(), saves);
  EXPECT_EQ(rig.requests().size(), 1u);
  rig.advance(milliseconds(1));
  EXPECT_EQ(note_saves(), saves + 1);
  ASSERT_EQ(rig.requests().size(), 2u);
  EXPECT_EQ(rig.requests()[1].method, "PUT");
  EXPECT_EQ(put_content(rig.requests()[1]), "abc");
  EXPECT_EQ(put_base_version(rig.requests()[1]), 1u);
  EXPECT_EQ(rig.engine->status(), kSyncing);
  EXPECT_EQ(stored_record(*rig.shell.kv)->content, "abc");
  EXPECT_TRUE(stored_record(*rig.shell.kv)->dirty);

  rig.answer(1, note_answer("abc", 2));
  EXPECT_EQ(rig.engine->status(), kIdle);
  EXPECT_EQ(rig.engine->record(), (NoteRecord{"abc", 2, rig.engine->record().last_edited_at_ms, false}));
  EXPECT_EQ(stored_record(*rig.shell.kv), rig.engine->record());
  rig.advance(milliseconds(5000));
  EXPECT_EQ(rig.requests().size(), 2u);
  EXPECT_TRUE(rig.engine->quiet());
}

TEST_F(EngineTest, AnEditDuringAPutKeepsTheNewerTextAndSendsItWithTheNewVersion) {
  start_synced("", 1);
  rig.engine->local_edit("one");
  rig.advance(milliseconds(600));
  ASSERT_EQ(rig.requests().size(), 2u);
  rig.engine->local_edit("one two");
  rig.answer(1, note_answer("one", 2));
  EXPECT_EQ(rig.engine->record().content, "one two");
  EXPECT_EQ(rig.engine->record().base_version, 2u);
  EXPECT_TRUE(rig.engine->is_dirty());
  rig.advance(milliseconds(600));
  ASSERT_EQ(rig.requests().size(), 3u);
  EXPECT_EQ(put_content(rig.requests()[2]), "one two");
  EXPECT_EQ(put_base_version(rig.requests()[2]), 2u);
  rig.answer(2, note_answer("one two", 3));
  EXPECT_FALSE(rig.engine->is_dirty());
  EXPECT_EQ(rig.engine->status(), kIdle);
}

TEST_F(EngineTest, AFetchWhileDirtyKeepsTheLocalTextTakesTheVersionAndHoldsTheServiceText) {
  seed(NoteRecord{"mine", 3, 1, true});
  rig.start();
  rig.answer(0, note_answer("theirs", 5));
  EXPECT_EQ(rig.engine->record().content, "mine");
  EXPECT_EQ(rig.engine->record().base_version, 5u);
  // The record loaded dirty goes out at once, against the service's version.
  ASSERT_EQ(rig.requests().size(), 2u);
  EXPECT_EQ(put_content(rig.requests()[1]), "mine");
  EXPECT_EQ(put_base_version(rig.requests()[1]), 5u);
  rig.answer(1, note_answer("mine", 6));
  rig.advance(milliseconds(1000));
  // The held text was dropped by the accepted PUT: the last writer wins.
  EXPECT_EQ(rig.engine->record(), (NoteRecord{"mine", 6, 1, false}));
  EXPECT_EQ(stored_record(*rig.shell.kv), rig.engine->record());
  EXPECT_EQ(rig.engine->status(), kIdle);
}

TEST_F(EngineTest, AFetchRightAfterAnEditIsHeldAndAppliedWhenTheNoteIsQuiet) {
  start_synced("base", 1);
  rig.engine->local_edit("base!");
  // A manual pass sends the edit at once and fetches while the edit is still recent.
  rig.run(rig.engine->sync_now());
  ASSERT_EQ(rig.requests().size(), 2u);
  rig.answer(1, note_answer("base!", 2));
  ASSERT_EQ(rig.requests().size(), 3u);
  rig.answer(2, note_answer("from elsewhere", 3));
  EXPECT_EQ(rig.engine->record().content, "base!");
  EXPECT_EQ(rig.engine->record().base_version, 3u);
  rig.advance(milliseconds(600));
  EXPECT_EQ(rig.engine->record(), (NoteRecord{"from elsewhere", 3,
                                              rig.engine->record().last_edited_at_ms, false}));
  EXPECT_EQ(stored_record(*rig.shell.kv), rig.engine->record());
  EXPECT_EQ(rig.events->contents().back(), "from elsewhere");
}

TEST_F(EngineTest, AFetchOnACleanQuietNoteReplacesItAtOnce) {
  seed(NoteRecord{"old", 1, 0, false});
  rig.start();
  rig.answer(0, note_answer("new", 4));
  EXPECT_EQ(rig.engine->record(), (NoteRecord{"new", 4, 0, false}));
  EXPECT_EQ(stored_record(*rig.shell.kv), rig.engine->record());
  EXPECT_EQ(rig.engine->status(), kIdle);
  EXPECT_EQ(rig.requests().size(), 1u);
}

TEST_F(EngineTest, ClosingStopsQueuedPassesAndAnswersInFlight) {
  start_synced("", 1);
  rig.engine->local_edit("a");
  rig.advance(milliseconds(600));  // PUT in flight
  rig.engine->local_edit("ab");    // its debounce is queued
  const std::size_t saves = note_saves();
  rig.engine->close();
  rig.engine->local_edit("abc");  // typing after the close goes nowhere
  rig.answer(1, note_answer("a", 2));
  rig.advance(milliseconds(60000));
  EXPECT_EQ(note_saves(), saves);
  EXPECT_EQ(rig.requests().size(), 2u);
  EXPECT_EQ(rig.engine->record().content, "ab");
  EXPECT_TRUE(async::block_on(rig.engine->flush()));
  EXPECT_EQ(note_saves(), saves);
}

TEST_F(EngineTest, AManualSyncSavesBeforeItSends) {
  start_synced("", 1);
  rig.engine->local_edit("sent by hand");
  rig.run(rig.engine->sync_now());
  ASSERT_EQ(methods(), (std::vector<std::string>{"GET", "PUT"}));
  // The PUT is unanswered (the process may die now): the store already holds what was sent.
  EXPECT_EQ(stored_record(*rig.shell.kv)->content, "sent by hand");
  EXPECT_TRUE(stored_record(*rig.shell.kv)->dirty);
}

TEST_F(EngineTest, AClockBefore1970GivesEditTimesOfZeroThatAreNeverRecent) {
  rig.wall.set(std::chrono::system_clock::time_point(std::chrono::hours(-1)));
  start_synced("base", 1);
  rig.engine->local_edit("base!");
  EXPECT_EQ(rig.engine->record().last_edited_at_ms, 0);
  rig.run(rig.engine->sync_now());
  rig.answer(1, note_answer("base!", 2));
  rig.answer(2, note_answer("other", 3));
  EXPECT_EQ(rig.engine->record().content, "other");
}

TEST_F(EngineTest, RecordEventsCarryTheGenerationTheyWereCopiedAt) {
  start_synced("", 1);
  rig.engine->local_edit("x");
  rig.engine->local_edit("xy");
  rig.advance(milliseconds(600));
  rig.answer(1, note_answer("xy", 2));
  const auto events = rig.events->events();
  std::vector<std::uint64_t> generations;
  for (const auto& e : events) {
    if (const auto* r = std::get_if<testing::RecordingEvents::Record>(&e)) {
      generations.push_back(r->generation);
    }
  }
  EXPECT_EQ(generations, (std::vector<std::uint64_t>{0, 2}));
}

TEST_F(EngineTest, ExchangesTakeTurns) {
  start_synced("", 1);
  rig.engine->local_edit("a");
  rig.advance(milliseconds(600));
  ASSERT_EQ(methods(), (std::vector<std::string>{"GET", "PUT"}));
  // A manual sync while the PUT hangs waits for its answer before it sends anything.
  rig.engine->local_edit("ab");
  rig.run(rig.engine->sync_now());
  EXPECT_EQ(rig.requests().size(), 2u);
  rig.answer(1, note_answer("a", 2));
  ASSERT_EQ(methods(), (std::vector<std::string>{"GET", "PUT", "PUT"}));
  EXPECT_EQ(put_content(rig.requests()[2]), "ab");
  EXPECT_EQ(put_base_version(rig.requests()[2]), 2u);
  rig.answer(2, note_answer("ab", 3));
  ASSERT_EQ(methods(), (std::vector<std::string>{"GET", "PUT", "PUT", "GET"}));
  rig.answer(3, note_answer("ab", 3));
  // The debounce of "ab" finds the text accepted: nothing more is sent.
  rig.advance(milliseconds(600));
  EXPECT_EQ(rig.requests().size(), 4u);
  EXPECT_EQ(rig.engine->status(), kIdle);
  EXPECT_EQ(stored_record(*rig.shell.kv), rig.engine->record());
}

TEST_F(EngineTest, FailuresRetryWithGrowingDelaysAndAUnauthorizedAnswerFails) {
  core::LogSink previous = core::set_log_sink([this](std::string_view line) {
    log_.emplace_back(line);
  });
  start_synced("", 1);
  rig.engine->local_edit("a");
  rig.advance(milliseconds(600));
  rig.answer(1, status_answer(0));
  EXPECT_EQ(rig.engine->status(), kFailed);
  rig.advance(milliseconds(1999));
  EXPECT_EQ(rig.requests().size(), 2u);
  rig.advance(milliseconds(1));
  ASSERT_EQ(rig.requests().size(), 3u);
  EXPECT_EQ(rig.engine->status(), kSyncing);
  rig.answer(2, status_answer(204));
  EXPECT_EQ(rig.engine->status(), kOffline);
  rig.advance(milliseconds(4000));
  ASSERT_EQ(rig.requests().size(), 4u);
  rig.answer(3, status_answer(401));
  EXPECT_EQ(rig.engine->status(), kFailed);
  rig.advance(milliseconds(8000));
  ASSERT_EQ(rig.requests().size(), 5u);
  EXPECT_EQ(put_base_version(rig.requests()[4]), 1u);  // a conflict is retried as it was
  rig.answer(4, note_answer("a", 2));
  EXPECT_EQ(rig.engine->status(), kIdle);
  core::set_log_sink(previous);
  EXPECT_NE(std::find(log_.begin(), log_.end(),
                      "[velmorant] notes: 401 from server; sign in again\n"),
            log_.end());
  for (const auto& line : log_) {
    EXPECT_EQ(line.find(kSession), std::string::npos) << line;
    EXPECT_EQ(line.find(testing::kToken), std::string::npos) << line;
  }
}

TEST_F(EngineTest, ASyncAbandonedAtItsTimeLimitFailsAndGivesBackItsTurn) {
  start_synced("", 1);
  auto handle = rig.executor.spawn(async::timeout(milliseconds(5000), rig.engine->sync_now()));
  rig.settle();
  ASSERT_EQ(methods(), (std::vector<std::string>{"GET", "GET"}));  // hangs
  EXPECT_EQ(rig.engine->status(), kSyncing);
  rig.advance(milliseconds(5000));
  EXPECT_TRUE(handle.finished());
  EXPECT_EQ(rig.engine->status(), kFailed);
  // The next pass gets the turn and sends.
  rig.engine->local_edit("a");
  rig.advance(milliseconds(600));
  EXPECT_EQ(methods(), (std::vector<std::string>{"GET", "GET", "PUT"}));
  EXPECT_EQ(rig.engine->status(), kSyncing);
}

TEST_F(EngineTest, AnInitialFetchRefusedWith401Fails) {
  rig.start();
  rig.answer(0, status_answer(401));
  EXPECT_EQ(rig.engine->status(), kFailed);
}

TEST_F(EngineTest, TypingThatNeverPausesIsSavedEveryFewSeconds) {
  start_synced("", 1);
  const std::size_t saves = note_saves();
  std::string text;
  for (int i = 0; i < 100; ++i) {  // 20 s of typing, a key every 200 ms
    text += 'k';
    rig.engine->local_edit(text);
    rig.advance(milliseconds(200));
    const auto stored = stored_record(*rig.shell.kv);
    // Whatever is older than 5 s is in the store.
    const std::size_t due = i >= 25 ? static_cast<std::size_t>(i - 24) : 0;
    ASSERT_GE(stored->content.size(), due) << i;
  }
  EXPECT_GE(note_saves(), saves + 3);
  EXPECT_EQ(rig.requests().size(), 1u);  // nothing sent while typing goes on
  rig.advance(milliseconds(600));
  EXPECT_EQ(put_content(rig.requests().back()), text);
}

TEST_F(EngineTest, AFlushSavesTheCurrentRecord) {
  start_synced("", 1);
  rig.engine->local_edit("typed just before quit");
  bool saved = false;
  rig.run([](std::shared_ptr<NotesEngine> e, bool* out) -> async::Task<void> {
    *out = co_await e->flush();
  }(rig.engine, &saved));
  EXPECT_TRUE(saved);
  EXPECT_EQ(stored_record(*rig.shell.kv)->content, "typed just before quit");
}

TEST_F(EngineTest, AnUnreadableStoredNoteIsKeptAsideBeforeTheFirstSave) {
  const std::string junk = R"({"content":"precious","dirty":true})";
  rig.shell.kv->put(note_key(kSession), core::Bytes(junk.begin(), junk.end()));
  core::LogSink previous = core::set_log_sink([this](std::string_view line) {
    log_.emplace_back(line);
  });
  start_synced("", 1);
  core::set_log_sink(previous);
  const auto contents = rig.shell.kv->contents();
  EXPECT_EQ(contents.at(unreadable_note_key(kSession)), core::Bytes(junk.begin(), junk.end()));
  EXPECT_EQ(stored_record(*rig.shell.kv), (NoteRecord{"", 1, 0, false}));
  EXPECT_EQ(std::count(log_.begin(), log_.end(),
                       "[velmorant] notes: stored note unreadable; kept aside\n"),
            1);
}

}  // namespace
}  // namespace notes
