// A note the service refuses as too large (413): the engine keeps it stored, says why it does
// not sync, and sends it again only once it has been edited, however long it runs. The engine
// talks to a small service of the test's that keeps one note and refuses any over its limit,
// as the local service does; time is the rig's manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/notes/engine.h"
#include "app/notes/testing/engine_rig.h"

namespace notes {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using testing::EngineRig;
using testing::note_answer;
using testing::put_content;
using testing::status_answer;
using testing::stored_record;

constexpr std::size_t kLimit = 20;  // the service's largest note, in bytes
const std::string kBig = "too large for the service";
const std::string kBigger = kBig + "!";
const std::string kSmall = "fits";

// The engine and the test's service, answering every request as it comes.
class RefusingService {
 public:
  explicit RefusingService(std::optional<NoteRecord> stored) {
    if (stored) rig.shell.kv->put(note_key(testing::kSession), *write_note_record(*stored));
    rig.start();
    serve();
  }

  // Answers every request made so far, and those the answers lead to.
  void serve() {
    while (answered_ < rig.shell.http->request_count()) {
      const core::HttpCall call = rig.requests()[answered_];
      rig.answer(answered_++, reply(call));
    }
  }
  // Lets `total` pass on the clock a second at a time, answering as it goes.
  void wait(milliseconds total) {
    for (milliseconds passed{0}; passed < total; passed += milliseconds(1000)) {
      rig.advance(std::min(milliseconds(1000), total - passed));
      serve();
    }
  }
  std::vector<std::string> puts() const {
    std::vector<std::string> out;
    for (const auto& call : rig.requests()) {
      if (call.method == "PUT") out.push_back(put_content(call));
    }
    return out;
  }
  std::size_t gets() const {
    std::size_t n = 0;
    for (const auto& call : rig.requests()) n += call.method == "GET" ? 1 : 0;
    return n;
  }

  EngineRig rig;
  std::string note;
  std::uint64_t version = 1;

 private:
  core::HttpCallbackResponse reply(const core::HttpCall& call) {
    if (call.method == "GET") return note_answer(note, version);
    const std::string content = put_content(call);
    if (content.size() > kLimit) return status_answer(413);
    note = content;
    return note_answer(note, ++version);
  }

  std::size_t answered_ = 0;
};

TEST(EngineRefusalTest, ARefusedNoteIsKeptAndSentAgainOnlyOnceEdited) {
  enum class Act { edit, sync, wait };
  struct Step {
    Act act;
    std::string text;  // edit: the note's whole new text
    milliseconds time{0};  // wait: how long
  };
  auto edit = [](std::string text) { return Step{Act::edit, std::move(text)}; };
  auto wait = [](milliseconds time) { return Step{Act::wait, {}, time}; };
  const Step sync{Act::sync};
  const milliseconds kHour = minutes(60);
  struct Case {
    const char* name;
    std::optional<NoteRecord> stored;  // the store before the start
    std::vector<Step> steps;
    std::vector<std::string> puts;  // the contents sent, in order
    std::size_t gets;
    std::uint8_t status;
    NoteRecord record;  // last_edited_at_ms not compared
    std::string on_service;
  };
  const Case cases[] = {
      {"refused once, then an hour without an edit", std::nullopt,
       {edit(kBig), wait(kHour)},
       {kBig}, 1, kTooLarge, {kBig, 1, 0, true}, ""},
      {"stored unsent by an earlier run, refused at start", NoteRecord{kBig, 1, 5, true},
       {wait(kHour)},
       {kBig}, 1, kTooLarge, {kBig, 1, 0, true}, ""},
      {"an edit sends again and is refused again", std::nullopt,
       {edit(kBig), wait(minutes(1)), edit(kBigger), wait(kHour)},
       {kBig, kBigger}, 1, kTooLarge, {kBigger, 1, 0, true}, ""},
      {"an edit that makes it fit syncs", std::nullopt,
       {edit(kBig), wait(minutes(1)), edit(kSmall), wait(kHour)},
       {kBig, kSmall}, 1, kIdle, {kSmall, 2, 0, false}, kSmall},
      // The user's sync asks for the service's note; the unchanged note is not sent again.
      {"a manual sync fetches and does not resend", std::nullopt,
       {edit(kBig), wait(minutes(1)), sync, wait(kHour), sync, wait(minutes(1))},
       {kBig}, 3, kTooLarge, {kBig, 1, 0, true}, ""},
      // A manual sync sends an edit it finds; the edit's own pass then sends nothing more.
      {"a manual sync sends an edit and is refused", std::nullopt,
       {edit(kBig), wait(minutes(1)), edit(kBigger), sync, wait(kHour)},
       {kBig, kBigger}, 2, kTooLarge, {kBigger, 1, 0, true}, ""},
      {"a manual sync sends an edit that fits", std::nullopt,
       {edit(kBig), wait(minutes(1)), edit(kSmall), sync, wait(kHour)},
       {kBig, kSmall}, 2, kIdle, {kSmall, 2, 0, false}, kSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = std::make_unique<RefusingService>(c.stored);
    EngineRig& rig = service->rig;
    for (const Step& step : c.steps) {
      switch (step.act) {
        case Act::edit:
          rig.engine->local_edit(step.text);
          break;
        case Act::sync:
          rig.run(rig.engine->sync_now());
          service->serve();
          break;
        case Act::wait:
          service->wait(step.time);
          break;
      }
    }
    EXPECT_EQ(service->puts(), c.puts);
    EXPECT_EQ(service->gets(), c.gets);
    EXPECT_EQ(int(rig.engine->status()), int(c.status));
    NoteRecord record = rig.engine->record();
    record.last_edited_at_ms = 0;
    EXPECT_EQ(record, c.record);
    // The note the device has is in its store, refused or not.
    auto stored = stored_record(*rig.shell.kv);
    ASSERT_TRUE(stored.has_value());
    stored->last_edited_at_ms = 0;
    EXPECT_EQ(*stored, c.record);
    EXPECT_EQ(service->note, c.on_service);
    EXPECT_TRUE(rig.engine->quiet());
  }
}

}  // namespace
}  // namespace notes
