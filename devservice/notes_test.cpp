#include "devservice/notes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "devservice/testing/in_process_http.h"
#include "lib/strict_json/strict_json.h"

namespace devservice {
namespace {

const std::string kToken(43, 'A');
const std::string kOtherToken = std::string(42, 'b') + "-";

using Headers = std::vector<std::pair<std::string, std::string>>;

Headers auth(const std::string& token) {
  return {{"authorization", "Bearer " + token}, {"content-type", "application/json"}};
}

std::string put_body(std::string_view content, std::uint64_t base) {
  return strict_json::Writer().string("content", content).u64("base_version", base).finish().value();
}

class NotesEndpointsTest : public ::testing::Test {
 protected:
  NotesEndpoints::Options options() {
    NotesEndpoints::Options o;
    o.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
    o.log = [this](std::string_view line) { log.emplace_back(line); };
    o.keep_history = true;
    o.keep_requests = true;
    return o;
  }
  NoteAnswer get(NotesEndpoints& n, const std::string& token) {
    return n.handle("GET", "/macos/notes/me", auth(token), std::string_view());
  }
  NoteAnswer put(NotesEndpoints& n, const std::string& token, std::string_view content,
                 std::uint64_t base) {
    const std::string body = put_body(content, base);
    return n.handle("PUT", "/macos/notes/me", auth(token), body);
  }
  std::vector<std::string> log;
};

TEST_F(NotesEndpointsTest, TokensThatAreMissingMalformedOrRevokedGet401AndChangeNothing) {
  NotesEndpoints notes(options());
  const std::string body = put_body("x", 0);
  const Headers cases[] = {
      {},
      {{"authorization", "Bearer " + std::string(42, 'A')}},
      {{"authorization", "Bearer " + std::string(42, 'A') + "="}},
      {{"authorization", "Basic " + kToken}},
      {{"authorization", "Bearer " + std::string(44, 'A')}},
  };
  for (const Headers& headers : cases) {
    EXPECT_EQ(notes.handle("PUT", "/macos/notes/me", headers, body).status, 401);
  }
  notes.revoke(kToken);
  EXPECT_EQ(put(notes, kToken, "x", 0).status, 401);
  EXPECT_EQ(get(notes, kToken).status, 401);
  EXPECT_EQ(notes.note(kToken), std::nullopt);
}

TEST_F(NotesEndpointsTest, VersionsCountUpAndTheAnswerIsTheStoredNote) {
  NotesEndpoints notes(options());
  EXPECT_EQ(get(notes, kToken).body, R"({"content":"","version":0,"updated_at":""})");
  const std::string text = "line one\n\"two\" \\ ✓";
  const NoteAnswer first = put(notes, kToken, text, 0);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, NotesEndpoints::note_json({text, 1, "2023-11-14T22:13:20Z"}));
  EXPECT_EQ(put(notes, kToken, "second", 0).status, 200);  // any base version: last writer wins
  EXPECT_EQ(get(notes, kToken).body, NotesEndpoints::note_json({"second", 2, "2023-11-14T22:13:20Z"}));
  EXPECT_EQ(get(notes, kOtherToken).body, R"({"content":"","version":0,"updated_at":""})");
  const auto entries = notes.request_log();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1].header_names, (std::vector<std::string>{"authorization", "content-type"}));
  EXPECT_EQ(entries[1].base_version, 0u);
  EXPECT_EQ(entries[1].content_length, text.size());
  EXPECT_EQ(entries[1].content_digest, NotesEndpoints::sha256_hex(text));
  EXPECT_EQ(entries[2].assigned_version, 2u);
  for (const auto& line : log) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    EXPECT_EQ(line.find("second"), std::string::npos) << line;
  }
}

TEST_F(NotesEndpointsTest, BodiesThatAreNotANoteGet400AndBodiesOverTheLimitGet413) {
  auto o = options();
  o.body_limit = 64;
  NotesEndpoints notes(o);
  const char* const bad[] = {
      "", "{}", R"({"content":"x"})", R"({"content":"x","base_version":-1})",
      R"({"content":"x","base_version":1.5})", R"({"content":"x","base_version":1}{})",
      R"({"content":"x","content":"y","base_version":1})"};
  for (const char* body : bad) {
    EXPECT_EQ(notes.handle("PUT", "/macos/notes/me", auth(kToken), std::string_view(body)).status,
              400)
        << body;
  }
  EXPECT_EQ(put(notes, kToken, std::string(100, 'x'), 0).status, 413);
  EXPECT_EQ(notes.handle("PUT", "/macos/notes/me", auth(kToken), std::nullopt, 1 << 20).status,
            413);
  EXPECT_EQ(notes.note(kToken), std::nullopt);
}

TEST_F(NotesEndpointsTest, ScriptedFaults) {
  NotesEndpoints notes(options());
  using K = NoteFault::Kind;
  struct Case {
    NoteFault fault;
    std::uint16_t status;
    Delivery delivery;
    bool applied;
    bool readable;
  };
  const Case cases[] = {
      {{K::status, 503}, 503, Delivery::now, false, false},
      {{K::drop_before}, 0, Delivery::drop, false, false},
      {{K::drop_after}, 200, Delivery::drop, true, true},
      {{K::delay, 0, std::chrono::milliseconds(900)}, 200, Delivery::after_delay, true, true},
      {{K::hold}, 200, Delivery::hold, true, true},
      {{K::empty_204}, 204, Delivery::now, true, false},
      {{K::truncated_body}, 200, Delivery::now, true, false},
      {{K::second_object}, 200, Delivery::now, true, false},
      {{K::missing_key}, 200, Delivery::now, true, false},
  };
  std::uint64_t version = 0;
  for (const Case& c : cases) {
    notes.push_fault("PUT", c.fault);
    const NoteAnswer answer = put(notes, kToken, "v", version);
    if (c.delivery != Delivery::drop) {
      EXPECT_EQ(answer.status, c.status);
    }
    EXPECT_EQ(answer.delivery, c.delivery);
    if (c.applied) ++version;
    EXPECT_EQ(notes.note(kToken) ? notes.note(kToken)->version : 0u, version);
    auto parsed = strict_json::Object::parse(answer.body);
    EXPECT_EQ(parsed.ok() && parsed.value().u64("version").ok(), c.readable);
  }
}

TEST_F(NotesEndpointsTest, NotesSurviveARestartOnADataFolderWithOwnerOnlyModes) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmorant-devservice-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto o = options();
  o.data_dir = dir;
  {
    NotesEndpoints notes(o);
    ASSERT_TRUE(notes.load());
    ASSERT_EQ(put(notes, kToken, "kept", 0).status, 200);
  }
  NotesEndpoints again(o);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(get(again, kToken).body, NotesEndpoints::note_json({"kept", 1, "2023-11-14T22:13:20Z"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "notes").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto file = dir / "notes" / (NotesEndpoints::sha256_hex(kToken) + ".json");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    EXPECT_EQ(entry.path().string().find(kToken), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

TEST(InProcessHttpTest, DelayedAndHeldAnswersWaitForTheClockOrARelease) {
  auto notes = std::make_shared<NotesEndpoints>(NotesEndpoints::Options{});
  async::ManualClock clock;
  testing::InProcessHttp http(notes, clock);
  std::vector<std::uint16_t> got;
  auto request = [&] {
    http.http_request("GET", "http://127.0.0.1:1/macos/notes/me?x",
                      {{"authorization", "Bearer " + kToken}}, {},
                      core::HttpCompletion([&](core::HttpCallbackResponse r) {
                        got.push_back(r.status);
                      }));
  };
  request();
  EXPECT_EQ(got, (std::vector<std::uint16_t>{200}));
  notes->push_fault("GET", {NoteFault::Kind::delay, 0, std::chrono::milliseconds(500)});
  notes->push_fault("GET", {NoteFault::Kind::hold});
  notes->push_fault("GET", {NoteFault::Kind::drop_before});
  request();
  request();
  request();
  EXPECT_EQ(got, (std::vector<std::uint16_t>{200, 0}));
  clock.advance(std::chrono::milliseconds(499));
  EXPECT_EQ(http.deliver_due(), 0u);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(http.deliver_due(), 1u);
  EXPECT_EQ(http.release_held(), 1u);
  EXPECT_EQ(got, (std::vector<std::uint16_t>{200, 0, 200, 200}));
  EXPECT_EQ(testing::url_path("https://h/a/b?c"), "/a/b");
}

}  // namespace
}  // namespace devservice
