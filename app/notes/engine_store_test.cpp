// The engine over a store that fails: saves that fail still let the note go to the service,
// never end in idle, and are tried again; a store that cannot be read is never written over.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/notes/engine.h"
#include "app/notes/testing/engine_rig.h"

namespace notes {
namespace {

using std::chrono::milliseconds;
using testing::kSession;
using testing::note_answer;
using testing::put_content;
using testing::stored_record;

class EngineStoreTest : public ::testing::Test {
 protected:
  void start_synced() {
    rig.start();
    rig.answer(0, note_answer("", 1));
  }
  testing::EngineRig rig;
};

TEST_F(EngineStoreTest, AFailedSaveStillSendsEndsFailedAndIsTriedAgain) {
  start_synced();
  rig.shell.kv->set_ok.set_default(false);
  rig.engine->local_edit("only in memory");
  rig.advance(milliseconds(600));
  ASSERT_EQ(rig.requests().size(), 2u);  // sent although the save failed
  EXPECT_EQ(put_content(rig.requests()[1]), "only in memory");
  rig.answer(1, note_answer("only in memory", 2));
  EXPECT_EQ(rig.engine->status(), kFailed);
  EXPECT_FALSE(rig.engine->is_dirty());
  rig.shell.kv->set_ok.set_default(true);
  rig.advance(milliseconds(2000));  // the retry saves the clean record and ends idle
  EXPECT_EQ(rig.engine->status(), kIdle);
  EXPECT_EQ(stored_record(*rig.shell.kv), rig.engine->record());
  EXPECT_EQ(rig.requests().size(), 2u);
}

TEST_F(EngineStoreTest, AFailedSaveAfterAnAcceptedPutIsNotIgnored) {
  start_synced();
  rig.engine->local_edit("x");
  rig.advance(milliseconds(600));
  rig.shell.kv->set_ok.push(false);  // the save after the answer
  rig.answer(1, note_answer("x", 2));
  EXPECT_EQ(rig.engine->status(), kFailed);
  EXPECT_TRUE(stored_record(*rig.shell.kv)->dirty);
  rig.advance(milliseconds(2000));
  EXPECT_EQ(rig.engine->status(), kIdle);
  EXPECT_EQ(stored_record(*rig.shell.kv), rig.engine->record());
}

TEST_F(EngineStoreTest, AStoreThatCouldNotBeReadAtLoadIsReadAgainBeforeTheFirstSave) {
  const std::string stored = R"({"content":"unsent","base_version":3,"last_edited_at_ms":1,"dirty":true})";
  rig.shell.kv->put(note_key(kSession), core::Bytes(stored.begin(), stored.end()));
  rig.shell.kv->get_ok.push(false);  // the load
  rig.start();
  // Nothing typed yet: the record read again is taken up, unsent edits included, and sent
  // once the service's note is in.
  EXPECT_EQ(rig.engine->record().content, "unsent");
  rig.answer(0, note_answer("service", 4));
  EXPECT_EQ(rig.engine->record().content, "unsent");
  ASSERT_EQ(rig.requests().size(), 2u);
  EXPECT_EQ(put_content(rig.requests()[1]), "unsent");
  rig.answer(1, note_answer("unsent", 5));
  EXPECT_EQ(rig.engine->status(), kIdle);
  EXPECT_EQ(stored_record(*rig.shell.kv), rig.engine->record());
}

TEST_F(EngineStoreTest, AStoreThatCouldNotBeReadAtLoadIsReadAgainAndNeverWrittenOver) {
  const std::string precious = R"({"content":"precious","base_version":3,"last_edited_at_ms":1,"dirty":true})";
  rig.shell.kv->put(note_key(kSession), core::Bytes(precious.begin(), precious.end()));
  rig.shell.kv->get_ok.push(false);  // the load
  rig.shell.kv->get_ok.push(false);  // read again at the start
  rig.shell.kv->get_ok.push(false);  // and before the first save
  start_synced();
  // The fetched note's save could not read what it would replace: it did not write.
  EXPECT_EQ(rig.engine->record().content, "");
  EXPECT_EQ(stored_record(*rig.shell.kv)->content, "precious");
  EXPECT_EQ(rig.engine->status(), kFailed);
  // Typed over an unread store: the next save reads it, keeps it aside, then writes.
  rig.engine->local_edit("typed");
  rig.advance(milliseconds(600));
  const auto contents = rig.shell.kv->contents();
  EXPECT_EQ(contents.at(unreadable_note_key(kSession)),
            core::Bytes(precious.begin(), precious.end()));
  EXPECT_EQ(stored_record(*rig.shell.kv)->content, "typed");
  rig.answer(1, note_answer("typed", 2));
  EXPECT_EQ(rig.engine->status(), kIdle);
  EXPECT_EQ(stored_record(*rig.shell.kv), rig.engine->record());
}

TEST_F(EngineStoreTest, AStoreThatFailsToReadAtLoadAndHoldsNothingIsSimplyWritten) {
  rig.shell.kv->get_ok.push(false);
  start_synced();
  rig.engine->local_edit("first");
  rig.advance(milliseconds(600));
  EXPECT_EQ(stored_record(*rig.shell.kv)->content, "first");
  EXPECT_EQ(rig.shell.kv->contents().count(unreadable_note_key(kSession)), 0u);
}


// The engine edits only a note it knows: one read from the store, or the service's answer.
// Before that (nothing stored, a value that does not read, a store that cannot read it) an edit
// is ignored and a save (the close's) writes nothing; the first answer makes the note known.
TEST(EngineKnownNoteTest, ANoteNotYetKnownTakesNoEditAndIsNeverSaved) {
  struct Case {
    const char* name;
    std::optional<core::Bytes> stored;
    bool unreadable;  // the store cannot read the note's key
    bool known;       // at start
  };
  const core::Bytes record = *write_note_record({"stored here", 3, 1, false});
  const Case cases[] = {
      {"nothing stored", std::nullopt, false, false},
      {"a value that does not read", core::Bytes{'{', 'x'}, false, false},
      {"a store that cannot read it", record, true, false},
      {"a stored record", record, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::EngineRig rig;
    if (c.stored) rig.shell.kv->put(note_key(kSession), *c.stored);
    rig.shell.kv->set_unreadable(note_key(kSession), c.unreadable);
    rig.start();
    ASSERT_EQ(rig.requests().size(), 1u);
    EXPECT_EQ(rig.engine->note_known(), c.known);
    rig.engine->local_edit("typed before the note came");
    bool flushed = false;
    rig.run([](std::shared_ptr<NotesEngine> e, bool* out) -> async::Task<void> {
      *out = co_await e->flush();
    }(rig.engine, &flushed));
    EXPECT_TRUE(flushed);
    if (!c.known) {
      EXPECT_EQ(rig.engine->edit_generation(), 0u);
      EXPECT_EQ(rig.engine->record(), NoteRecord{});
      const auto contents = rig.shell.kv->contents();
      EXPECT_EQ(contents.contains(note_key(kSession)), c.stored.has_value());
      if (c.stored) {
        EXPECT_EQ(contents.at(note_key(kSession)), *c.stored);
      }
    }
    rig.shell.kv->set_unreadable(note_key(kSession), false);
    rig.answer(0, note_answer("the service's note", 4));
    EXPECT_TRUE(rig.engine->note_known());
    if (!c.known) {
      EXPECT_EQ(rig.engine->record().content, "the service's note");
    }
    if (c.unreadable) {
      // Readable again only after the service's note was shown: kept aside, not put over it.
      EXPECT_EQ(rig.shell.kv->contents().at(unreadable_note_key(kSession)), *c.stored);
    }
    EXPECT_EQ(rig.engine->record().base_version, 4u);
    rig.engine->local_edit("edited once shown");
    rig.advance(milliseconds(600));
    ASSERT_EQ(rig.requests().size(), 2u);
    EXPECT_EQ(put_content(rig.requests()[1]), "edited once shown");
    EXPECT_EQ(testing::put_base_version(rig.requests()[1]), 4u);
  }
}

}  // namespace
}  // namespace notes
