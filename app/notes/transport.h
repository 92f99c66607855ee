// The notes service transport: GET and PUT of "/macos/notes/me" under the service's base URL,
// and how an answer (or its absence) becomes a record or a NotesError. No state, no log, no
// retry: the engine decides what a failure means.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/capabilities/http.h"
#include "lib/async/task.h"
#include "lib/result/result.h"

namespace notes {

// The service's note as it answers GET and PUT. A value.
struct GetNoteResponse {
  std::string content;
  std::uint64_t version = 0;
  std::string updated_at;  // read and not used

  bool operator==(const GetNoteResponse&) const = default;
};
// The answer to PUT has the same three fields.
using PutNoteResponse = GetNoteResponse;

// The kinds of a failed exchange, numbered as the service protocol's documentation does.
enum class NotesErrorKind : std::uint8_t {
  Transport = 0,     // no usable response: a capability error, an unreadable 2xx body, a body
                     // that could not be written
  Http = 1,          // any other status outside 200..299, 0 (no response) included
  Unauthorized = 2,  // 401
  TooLarge = 3,      // 413
};

// A value: the kind, with the status for `Http`.
struct NotesError {
  NotesErrorKind kind = NotesErrorKind::Transport;
  std::uint16_t status = 0;

  bool operator==(const NotesError&) const = default;
};

template <class T>
using NotesResult = result::Result<T, NotesError>;

// The resource's URL: `base_url` directly followed by "/macos/notes/me".
std::string notes_url(std::string_view base_url);

// ("authorization", "Bearer {token}") then ("content-type", "application/json"), on both
// methods.
std::vector<core::HttpHeaderPair> notes_headers(std::string_view token);

// The PUT body {"content","base_version"}, compact; nullopt when the content is not UTF-8.
std::optional<core::Bytes> write_put_body(std::string_view content, std::uint64_t base_version);

// Reads an answer body strictly: one object with "content" (text), "version" (unsigned 64-bit)
// and "updated_at" (text), other keys ignored.
std::optional<GetNoteResponse> read_note_response(const core::Bytes& body);

// The outcome of one exchange as the engine sees it.
NotesResult<GetNoteResponse> note_outcome(const core::CapabilityResult<core::HttpResponse>& outcome);

async::Task<NotesResult<GetNoteResponse>> fetch_note(std::shared_ptr<core::HttpCapability> http,
                                                     std::string base_url, std::string token);

// The body is written before the task is built, so a long note is not copied into the task.
async::Task<NotesResult<PutNoteResponse>> push_note(std::shared_ptr<core::HttpCapability> http,
                                                    std::string_view base_url,
                                                    std::string_view token,
                                                    std::string_view content,
                                                    std::uint64_t base_version);

}  // namespace notes
