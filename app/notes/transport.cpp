/*
 * Builds the notes service's GET and PUT requests and turns each outcome into a note or a
 * NotesError. fetch_note and push_note compose the URL and headers, and push_note also composes
 * the body. Both hand the request to exchange, which awaits the HTTP capability and passes the
 * result through note_outcome. note_outcome maps the status and parses 2xx bodies with
 * read_note_response. Nothing is kept between calls.
 */
#include "app/notes/transport.h"

#include "app/notes/json_text.h"
#include "lib/strict_json/strict_json.h"

namespace notes {

namespace {

// Appended to the base URL unchanged, so a base ending in a slash produces a double slash.
constexpr std::string_view kNotesPath = "/macos/notes/me";
// Starting capacity of a PUT body; longer content makes the vector grow.
constexpr std::size_t kInitialBuffer = 128;

// Transport always carries status 0; it covers capability failures, unreadable 2xx bodies and PUT
// bodies that could not be written.
NotesResult<GetNoteResponse> transport_error() {
  return result::Err{NotesError{NotesErrorKind::Transport, 0}};
}

// The capability and request are taken by value, so the coroutine frame owns them across the
// suspension.
async::Task<NotesResult<GetNoteResponse>> exchange(std::shared_ptr<core::HttpCapability> http,
                                                   core::HttpRequest request) {
  auto outcome = co_await http->request(std::move(request));
  co_return note_outcome(outcome);
}

}  // namespace

std::string notes_url(std::string_view base_url) {
  std::string url;
  url.reserve(base_url.size() + kNotesPath.size());
  url.append(base_url).append(kNotesPath);
  return url;
}

std::vector<core::HttpHeaderPair> notes_headers(std::string_view token) {
  std::vector<core::HttpHeaderPair> headers;
  headers.reserve(2);
  headers.emplace_back("authorization", "Bearer " + std::string(token));
  headers.emplace_back("content-type", "application/json");
  return headers;
}

std::optional<core::Bytes> write_put_body(std::string_view content, std::uint64_t base_version) {
  core::Bytes body;
  body.reserve(kInitialBuffer);
  append_raw(body, "{\"content\":");
  // When the content cannot be written as a JSON string, the whole body is abandoned and no
  // request is made.
  if (!append_json_string(body, content)) return std::nullopt;
  append_raw(body, ",\"base_version\":");
  // For base_version 9 this appends 9, ending the body as ,"base_version":9}.
  append_decimal(body, static_cast<unsigned long long>(base_version));
  body.push_back('}');
  return body;
}

std::optional<GetNoteResponse> read_note_response(const core::Bytes& body) {
  auto parsed = strict_json::Object::parse(
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  // Parse failure covers an empty body and, as the tests show, text after the object or a
  // duplicated key.
  if (!parsed.ok()) return std::nullopt;
  auto content = parsed.value().string("content");
  auto version = parsed.value().u64("version");
  auto updated_at = parsed.value().string("updated_at");
  // Any missing or mistyped field rejects the whole body; for example, a negative version fails
  // u64.
  if (!content.ok() || !version.ok() || !updated_at.ok()) return std::nullopt;
  return GetNoteResponse{std::move(content).value(), version.value(),
                         std::move(updated_at).value()};
}

NotesResult<GetNoteResponse> note_outcome(
    const core::CapabilityResult<core::HttpResponse>& outcome) {
  if (!outcome.ok()) return transport_error();
  const core::HttpResponse& response = outcome.value();
  // Any 2xx status, 201 included, must carry a readable note body; a 204 with an empty body
  // becomes Transport.
  if (response.status >= 200 && response.status <= 299) {
    auto answer = read_note_response(response.body);
    if (!answer.has_value()) return transport_error();
    return std::move(*answer);
  }
  // Only 401 and 413 get their own kinds. Every other status, 0, 3xx, 409 and 5xx included,
  // becomes Http carrying that status, and its body is ignored.
  if (response.status == 401) return result::Err{NotesError{NotesErrorKind::Unauthorized, 0}};
  if (response.status == 413) return result::Err{NotesError{NotesErrorKind::TooLarge, 0}};
  return result::Err{NotesError{NotesErrorKind::Http, response.status}};
}

async::Task<NotesResult<GetNoteResponse>> fetch_note(std::shared_ptr<core::HttpCapability> http,
                                                     std::string base_url, std::string token) {
  // GET sends the same headers as PUT and an empty body.
  core::HttpRequest request{core::HttpMethod::Get, notes_url(base_url), notes_headers(token), {}};
  return exchange(std::move(http), std::move(request));
}

async::Task<NotesResult<PutNoteResponse>> push_note(std::shared_ptr<core::HttpCapability> http,
                                                    std::string_view base_url,
                                                    std::string_view token,
                                                    std::string_view content,
                                                    std::uint64_t base_version) {
  // A body that cannot be written is turned into an already-failed task here, so the capability is
  // never called.
  auto body = write_put_body(content, base_version);
  if (!body.has_value()) {
    // Not sent: the engine counts it as a failed exchange.
    return []() -> async::Task<NotesResult<PutNoteResponse>> { co_return transport_error(); }();
  }
  core::HttpRequest request{core::HttpMethod::Put, notes_url(base_url), notes_headers(token),
                            std::move(*body)};
  return exchange(std::move(http), std::move(request));
}

}  // namespace notes
