/*
 * Pins the exact stored bytes of a record, the strict reading rules and the key layout. It also
 * runs the persist coroutines against a fake shell store, which answers inline, so block_on gets
 * each result in a single call.
 */
#include "app/notes/record.h"

#include <gtest/gtest.h>

#include <string>

#include "app/notes/json_text.h"
#include "app/notes/persist.h"
#include "app/notes/testing/engine_rig.h"
#include "core/capabilities/inline_capabilities.h"
#include "core/testing/fake_shell.h"
#include "lib/async/block_on.h"

namespace notes {
namespace {

// Copies the stored bytes into a string, so comparisons and failure messages show text.
std::string text_of(const core::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(NoteRecordTest, WritesCompactJsonInFieldOrderAndReadsItBack) {
  struct Case {
    NoteRecord record;
    std::string stored;
  };
  // Each case checks both directions: writing gives exactly `stored`, and reading `stored` gives
  // the record back.
  const Case cases[] = {
      {NoteRecord{}, R"({"content":"","base_version":0,"last_edited_at_ms":0,"dirty":false})"},
      {NoteRecord{"say \"hi\"", 7, 1700000000123, true},
       R"({"content":"say \"hi\"","base_version":7,"last_edited_at_ms":1700000000123,"dirty":true})"},
      {NoteRecord{"a\\b\nc\td\re\bf\fg", 1, 1, false},
       R"({"content":"a\\b\nc\td\re\bf\fg","base_version":1,"last_edited_at_ms":1,"dirty":false})"},
      {NoteRecord{std::string("nul\0x\x1f\x7f", 7), 0, 0, false},
       "{\"content\":\"nul\\u0000x\\u001f\x7f\",\"base_version\":0,\"last_edited_at_ms\":0,"
       "\"dirty\":false}"},
      {NoteRecord{"grüße ✓ 𝄞", 18446744073709551615ull, 9223372036854775807ll, true},
       R"({"content":"grüße ✓ 𝄞","base_version":18446744073709551615,)"
       R"("last_edited_at_ms":9223372036854775807,"dirty":true})"},
      {NoteRecord{"", 0, -5, false},
       R"({"content":"","base_version":0,"last_edited_at_ms":-5,"dirty":false})"},
  };
  for (const Case& c : cases) {
    auto written = write_note_record(c.record);
    ASSERT_TRUE(written.has_value()) << c.stored;
    EXPECT_EQ(text_of(*written), c.stored);
    EXPECT_EQ(read_note_record(c.stored), c.record) << c.stored;
  }
}

TEST(NoteRecordTest, ContentThatIsNotUtf8CannotBeWritten) {
  EXPECT_FALSE(write_note_record(NoteRecord{"bad \xff byte", 0, 0, true}).has_value());
  core::Bytes out{'x'};
  // A lone lead byte is invalid UTF-8; validation runs before any byte is appended, so `out` keeps
  // just its 'x'.
  EXPECT_FALSE(append_json_string(out, "\xc3"));
  EXPECT_EQ(out, core::Bytes{'x'});
}

TEST(NoteRecordTest, UnreadableValuesGiveNothing) {
  // In order, these cases fail for: a missing dirty, a negative version, a fraction, u64 overflow,
  // i64 overflow, a repeated key, trailing text, a second object, an array, content that is not a
  // string, a string for dirty, empty input and input that is not JSON.
  const char* const cases[] = {
      R"({"content":"a","base_version":1,"last_edited_at_ms":2})",
      R"({"content":"a","base_version":-1,"last_edited_at_ms":2,"dirty":true})",
      R"({"content":"a","base_version":1.5,"last_edited_at_ms":2,"dirty":true})",
      R"({"content":"a","base_version":18446744073709551616,"last_edited_at_ms":2,"dirty":true})",
      R"({"content":"a","base_version":1,"last_edited_at_ms":9223372036854775808,"dirty":true})",
      R"({"content":"a","content":"b","base_version":1,"last_edited_at_ms":2,"dirty":true})",
      R"({"content":"a","base_version":1,"last_edited_at_ms":2,"dirty":true} x)",
      R"({"content":"a","base_version":1,"last_edited_at_ms":2,"dirty":true}{})",
      R"([{"content":"a","base_version":1,"last_edited_at_ms":2,"dirty":true}])",
      R"({"content":1,"base_version":1,"last_edited_at_ms":2,"dirty":true})",
      R"({"content":"a","base_version":1,"last_edited_at_ms":2,"dirty":"yes"})",
      "",
      "not json",
  };
  for (const char* stored : cases) {
    EXPECT_EQ(read_note_record(stored), std::nullopt) << stored;
  }
}

TEST(NoteRecordTest, ExtraKeysAreReadAndKeysMayComeInAnyOrder) {
  // Leading and trailing white space are accepted, and the unknown updated_at key is skipped.
  EXPECT_EQ(read_note_record(
                R"( {"dirty":true,"updated_at":"x","last_edited_at_ms":3,"base_version":2,"content":"c"} )"),
            (NoteRecord{"c", 2, 3, true}));
}

TEST(NoteRecordTest, TheKeyIsThePrefixAndTheSessionWithNothingBetween) {
  EXPECT_EQ(note_key(testing::kSession), std::string("note_state:") + testing::kSession);
  // 75 bytes is the 11-byte prefix plus a 64-byte session.
  EXPECT_EQ(note_key(testing::kSession).size(), 75u);
  EXPECT_EQ(unreadable_note_key("abc"), "note_state_unreadable:abc");
}

class PersistTest : public ::testing::Test {
 protected:
  core::FakeShell shell;
  // The capability wraps the fake store, so tests can seed values with put and inspect them with
  // contents.
  std::shared_ptr<core::KvStoreCapability> kv =
      std::make_shared<core::FfiKvStoreCapability>(shell.kv);
};

TEST_F(PersistTest, TheStoredSessionIsReadStrictly) {
  // An empty store gives no session.
  EXPECT_EQ(async::block_on(stored_session(kv)), std::nullopt);
  const std::string good = R"({"session":"s","auth_token":"t"})";
  shell.kv->put("auth_session", core::Bytes(good.begin(), good.end()));
  EXPECT_EQ(async::block_on(stored_session(kv)), (auth::AuthSession{"s", "t"}));
  const std::string bad = R"({"session":"s"})";
  shell.kv->put("auth_session", core::Bytes(bad.begin(), bad.end()));
  // A value that lacks auth_token does not read as credentials.
  EXPECT_EQ(async::block_on(stored_session(kv)), std::nullopt);
}

TEST_F(PersistTest, AStoreThatCannotBeReadIsToldFromOneWithoutASession) {
  EXPECT_EQ(async::block_on(read_stored_session(kv)), StoredSession{});
  // The next get fails, so read_failed is set rather than an empty session.
  shell.kv->get_ok.push(false);
  EXPECT_EQ(async::block_on(read_stored_session(kv)), (StoredSession{std::nullopt, true}));
}

TEST_F(PersistTest, LoadTellsHowTheValueWasFound) {
  // A key that was never stored loads as absent with the empty record.
  EXPECT_EQ(async::block_on(load_note(kv, "s1")), LoadedNote{});

  shell.kv->put(note_key("s1"), *write_note_record(NoteRecord{"x", 3, 4, true}));
  EXPECT_EQ(async::block_on(load_note(kv, "s1")),
            (LoadedNote{NoteRecord{"x", 3, 4, true}, StoredNote::readable, {}}));

  // "{}" parses as an object but lacks every field, so it is unreadable and its bytes are kept.
  const core::Bytes junk{'{', '}'};
  shell.kv->put(note_key("s2"), junk);
  EXPECT_EQ(async::block_on(load_note(kv, "s2")),
            (LoadedNote{NoteRecord{}, StoredNote::unreadable, junk}));
}

TEST_F(PersistTest, SavesUnderTheSessionsKeyAndDropsExtraKeys) {
  const std::string with_extra =
      R"({"content":"a","base_version":1,"last_edited_at_ms":2,"dirty":false,"updated_at":"z"})";
  shell.kv->put(note_key("s1"), core::Bytes(with_extra.begin(), with_extra.end()));
  const LoadedNote loaded = async::block_on(load_note(kv, "s1"));
  // The rewrite has only the four fields; updated_at is gone from the stored value.
  EXPECT_TRUE(async::block_on(save_note(kv, "s1", loaded.record)));
  EXPECT_TRUE(async::block_on(save_note(kv, "s2", NoteRecord{"other", 0, 0, true})));

  auto contents = shell.kv->contents();
  EXPECT_EQ(text_of(contents.at(note_key("s1"))),
            R"({"content":"a","base_version":1,"last_edited_at_ms":2,"dirty":false})");
  async::block_on(discard_note(kv, "s1"));
  contents = shell.kv->contents();
  EXPECT_EQ(contents.count(note_key("s1")), 0u);
  // Discarding s1 leaves the other session's record as it was.
  EXPECT_EQ(testing::stored_record(*shell.kv, "s2"), (NoteRecord{"other", 0, 0, true}));
}

TEST_F(PersistTest, ASaveThatCannotBeWrittenFailsAndLeavesTheStoredValue) {
  ASSERT_TRUE(async::block_on(save_note(kv, "s1", NoteRecord{"old", 1, 1, false})));
  // The invalid byte stops the write, and the earlier record stays in the store.
  EXPECT_FALSE(async::block_on(save_note(kv, "s1", NoteRecord{"\xff", 1, 1, true})));
  EXPECT_EQ(testing::stored_record(*shell.kv, "s1"), (NoteRecord{"old", 1, 1, false}));
}

}  // namespace
}  // namespace notes
