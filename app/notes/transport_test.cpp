/*
 * Tests that the transport maps each status and body to the right note or error, and that requests
 * leave exactly as built. A table of raw responses runs through note_outcome directly. A fixture
 * over the fake shell's HTTP then checks the recorded URL, headers and body of a GET and a PUT,
 * and that an unwritable body sends nothing.
 */
#include "app/notes/transport.h"

#include <gtest/gtest.h>

#include "app/notes/testing/engine_rig.h"
#include "core/capabilities/http.h"
#include "core/testing/fake_shell.h"
#include "lib/async/block_on.h"

namespace notes {
namespace {

// Copies text into the byte vector HTTP bodies use.
core::Bytes bytes(std::string_view text) { return core::Bytes(text.begin(), text.end()); }

TEST(NoteOutcomeTest, StatusesAndBodiesBecomeRecordsOrErrors) {
  using K = NotesErrorKind;
  struct Case {
    std::uint16_t status;
    std::string body;
    NotesResult<GetNoteResponse> expected;
  };
  const GetNoteResponse note{"hi", 4, "t"};
  // Rows cover key order, extra keys, 2xx other than 200, empty and trailing bodies, a missing
  // field, a negative version, duplicate keys, status 0, 401, 413, and other statuses whose bodies
  // are ignored.
  const Case cases[] = {
      {200, R"({"content":"hi","version":4,"updated_at":"t"})", note},
      {200, R"({"updated_at":"t","extra":[1],"version":4,"content":"hi"})", note},
      {201, R"({"content":"hi","version":4,"updated_at":"t"})", note},
      {204, "", result::Err{NotesError{K::Transport, 0}}},
      {200, R"({"content":"hi","version":4,"updated_at":"t"}{})",
       result::Err{NotesError{K::Transport, 0}}},
      {200, R"({"content":"hi","version":4})", result::Err{NotesError{K::Transport, 0}}},
      {200, R"({"content":"hi","version":-4,"updated_at":"t"})",
       result::Err{NotesError{K::Transport, 0}}},
      {200, R"({"content":"a","content":"b","version":4,"updated_at":"t"})",
       result::Err{NotesError{K::Transport, 0}}},
      {0, "", result::Err{NotesError{K::Http, 0}}},
      {401, "", result::Err{NotesError{K::Unauthorized, 0}}},
      {413, "", result::Err{NotesError{K::TooLarge, 0}}},
      {409, "", result::Err{NotesError{K::Http, 409}}},
      {500, R"({"content":"hi","version":4,"updated_at":"t"})",
       result::Err{NotesError{K::Http, 500}}},
      {503, "", result::Err{NotesError{K::Http, 503}}},
      {302, "", result::Err{NotesError{K::Http, 302}}},
  };
  for (const Case& c : cases) {
    const core::CapabilityResult<core::HttpResponse> outcome(
        core::HttpResponse{c.status, {}, bytes(c.body)});
    // Status and body are streamed into the failure message, so a failing row identifies itself.
    EXPECT_EQ(note_outcome(outcome), c.expected) << c.status << " " << c.body;
  }
  // A capability error with no response at all maps to Transport rather than Http 0.
  EXPECT_EQ(note_outcome(core::capability_error("gone")),
            (NotesResult<GetNoteResponse>(result::Err{NotesError{K::Transport, 0}})));
}

// Gives each test its own fake shell, whose HTTP fake records every call the capability makes.
class TransportTest : public ::testing::Test {
 protected:
  core::FakeShell shell;
  std::shared_ptr<core::HttpCapability> http = std::make_shared<core::FfiHttpCapability>(shell.http);
};

TEST_F(TransportTest, RequestsCarryTheExactUrlHeadersAndBody) {
  // Two answers are queued, one for the GET and one for the PUT; the PUT's reply echoes the
  // escaped content.
  shell.http->answer_inline(testing::note_answer("x", 1));
  shell.http->answer_inline(testing::note_answer("q\"\\\n", 2));
  auto got = async::block_on(fetch_note(http, "https://svc.example", "TOKEN"));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), (GetNoteResponse{"x", 1, "2026-01-01T00:00:00Z"}));
  // The trailing slash in this base URL is kept, which the expected "//" path below pins down.
  auto put = async::block_on(push_note(http, "https://svc.example/", "TOKEN", "q\"\\\n", 9));
  ASSERT_TRUE(put.ok());
  EXPECT_EQ(put.value().content, "q\"\\\n");

  const std::vector<core::HttpHeader> headers = {{"authorization", "Bearer TOKEN"},
                                                 {"content-type", "application/json"}};
  const auto requests = shell.http->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], (core::HttpCall{"GET", "https://svc.example/macos/notes/me", headers, {}}));
  // The quote, backslash and newline in the content must appear escaped in the compact body.
  EXPECT_EQ(requests[1],
            (core::HttpCall{"PUT", "https://svc.example//macos/notes/me", headers,
                            bytes(R"({"content":"q\"\\\n","base_version":9})")}));
}

TEST_F(TransportTest, ABodyThatCannotBeWrittenIsNotSent) {
  // A lone byte that is not valid UTF-8 makes write_put_body fail.
  auto put = async::block_on(push_note(http, "http://h", "T", "\xfe", 1));
  EXPECT_EQ(put, (NotesResult<PutNoteResponse>(
                     result::Err{NotesError{NotesErrorKind::Transport, 0}})));
  // Proves the failure came before the capability: no call was recorded.
  EXPECT_TRUE(shell.http->requests().empty());
}

}  // namespace
}  // namespace notes
