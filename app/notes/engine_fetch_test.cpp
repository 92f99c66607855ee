// A note the device has not yet shown is asked for again by itself: a failed GET is tried
// again with the delays of the save-and-sync retries until the note is known, the engine is
// closed or let go. A device that knows its note fetches once, as before.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/notes/engine.h"
#include "app/notes/testing/engine_rig.h"

namespace notes {
namespace {

using std::chrono::milliseconds;
using testing::EngineRig;
using testing::kSession;
using testing::note_answer;
using testing::put_content;
using testing::status_answer;

std::size_t gets(const EngineRig& rig) {
  std::size_t n = 0;
  for (const auto& r : rig.requests()) n += r.method == "GET" ? 1 : 0;
  return n;
}

// Moves time to just before `delay` and checks nothing was asked, then to `delay`, where the
// next GET goes out with the sync item busy.
void expect_get_after(EngineRig& rig, milliseconds delay) {
  const std::size_t before = rig.requests().size();
  rig.advance(delay - milliseconds(1));
  ASSERT_EQ(rig.requests().size(), before) << delay.count();
  rig.advance(milliseconds(1));
  ASSERT_EQ(rig.requests().size(), before + 1) << delay.count();
  EXPECT_EQ(rig.requests().back().method, "GET");
  EXPECT_EQ(rig.engine->status(), kSyncing);
}

TEST(EngineFetchRetryTest, AFailedFetchOfAnUnknownNoteIsTriedAgainWithTheRetryDelays) {
  EngineRig rig;
  rig.start();
  ASSERT_FALSE(rig.engine->note_known());
  rig.answer(0, status_answer(0));
  EXPECT_EQ(rig.engine->status(), kFailed);
  for (const int seconds : {2, 4, 8, 16, 30, 30}) {
    ASSERT_NO_FATAL_FAILURE(expect_get_after(rig, milliseconds(seconds * 1000)));
    rig.answer(rig.requests().size() - 1, status_answer(503));
    EXPECT_EQ(rig.engine->status(), kFailed);
  }
  ASSERT_NO_FATAL_FAILURE(expect_get_after(rig, milliseconds(30000)));
  rig.answer(rig.requests().size() - 1, note_answer("the service's note", 7));
  EXPECT_TRUE(rig.engine->note_known());
  EXPECT_EQ(rig.engine->record(), (NoteRecord{"the service's note", 7, 0, false}));
  EXPECT_EQ(testing::stored_record(*rig.shell.kv), rig.engine->record());
  EXPECT_EQ(rig.engine->status(), kIdle);
  // Known: nothing more is asked, and nothing was sent before.
  const std::size_t asked = rig.requests().size();
  rig.advance(milliseconds(120000));
  EXPECT_EQ(rig.requests().size(), asked);
  EXPECT_EQ(gets(rig), asked);
  // The delays start again after the success: an edit whose PUT fails is retried after 2 s.
  rig.engine->local_edit("the service's note, edited");
  rig.advance(milliseconds(600));
  ASSERT_EQ(rig.requests().size(), asked + 1);
  EXPECT_EQ(put_content(rig.requests().back()), "the service's note, edited");
  rig.answer(asked, status_answer(0));
  rig.advance(milliseconds(1999));
  EXPECT_EQ(rig.requests().size(), asked + 1);
  rig.advance(milliseconds(1));
  EXPECT_EQ(rig.requests().size(), asked + 2);
}

// The automatic tries stop when the note is known (a manual sync brought it), at sign-out and
// when nobody holds the engine any more; a note read from the store is known from the start
// and is not asked for again. A manual sync between two tries asks at once and starts no
// second series of tries.
TEST(EngineFetchRetryTest, TheTriesStopOnceTheyHaveNoNoteToBring) {
  struct Case {
    const char* name;
    bool stored;                               // the store holds the note at start
    std::function<void(EngineRig&)> then;     // after the first GET failed
    std::size_t gets;                          // GETs in all, two minutes later
  };
  const Case cases[] = {
      {"a manual sync brings the note", false,
       [](EngineRig& rig) {
         rig.run(rig.engine->sync_now());
         ASSERT_EQ(rig.requests().size(), 2u);
         rig.answer(1, note_answer("brought by hand", 3));
         EXPECT_TRUE(rig.engine->note_known());
       },
       2},
      {"a manual sync that fails too", false,
       [](EngineRig& rig) {
         rig.run(rig.engine->sync_now());
         ASSERT_EQ(rig.requests().size(), 2u);
         rig.answer(1, status_answer(0));
         // One series of tries: the next GET at the time the first failure set, then one at a
         // time, and the one that answers ends them.
         ASSERT_NO_FATAL_FAILURE(expect_get_after(rig, milliseconds(2000)));
         rig.answer(2, status_answer(0));
         ASSERT_NO_FATAL_FAILURE(expect_get_after(rig, milliseconds(8000)));
         rig.answer(3, note_answer("at last", 3));
       },
       4},
      {"sign-out", false, [](EngineRig& rig) { rig.engine->close(); }, 1},
      {"the engine let go", false, [](EngineRig& rig) { rig.engine.reset(); }, 1},
      {"a note the store holds", true, [](EngineRig&) {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    if (c.stored) {
      rig.shell.kv->put(note_key(kSession), *write_note_record({"stored", 2, 1, false}));
    }
    rig.start();
    rig.answer(0, status_answer(0));
    c.then(rig);
    rig.advance(milliseconds(120000));
    EXPECT_EQ(rig.requests().size(), c.gets);
    EXPECT_EQ(gets(rig), c.gets);
  }
}

}  // namespace
}  // namespace notes
