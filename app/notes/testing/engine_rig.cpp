/*
 * Implements the test rig's helpers: a recorder of engine events, builders of canned HTTP answers,
 * readers of what the engine stored or sent, and the rig that wires one notes engine to a fake
 * shell. Control stays on the test thread. build loads the stored note and creates the engine, and
 * start also spawns the initial fetch. settle, advance and answer each poll the executor until
 * nothing is ready, so a step's effects are visible when the call returns. The engine shares the
 * rig's manual clock, timers and wall clock, and teardown releases the engine before the executor.
 */
#include "app/notes/testing/engine_rig.h"

#include "app/notes/persist.h"
#include "app/notes/transport.h"
#include "lib/async/block_on.h"
#include "lib/strict_json/strict_json.h"

namespace notes::testing {

// Each event is appended under the mutex, so events() returns them in emission order whichever
// thread called.
void RecordingEvents::record_changed(const NoteRecord& record, std::uint64_t generation,
                                     bool known) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(Record{record, generation, known});
}

void RecordingEvents::status_changed(std::uint8_t status) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(status);
}

// Returns a copy taken under the lock, so callers iterate without holding it while the engine
// keeps appending.
std::vector<RecordingEvents::Event> RecordingEvents::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Filters one snapshot, keeping only status events in the order they were emitted.
std::vector<std::uint8_t> RecordingEvents::statuses() const {
  std::vector<std::uint8_t> out;
  for (const auto& e : events()) {
    if (const auto* s = std::get_if<std::uint8_t>(&e)) out.push_back(*s);
  }
  return out;
}

// Only record-changed events contribute, each giving its record's content in emission order.
std::vector<std::string> RecordingEvents::contents() const {
  std::vector<std::string> out;
  for (const auto& e : events()) {
    if (const auto* r = std::get_if<Record>(&e)) out.push_back(r->record.content);
  }
  return out;
}

void RecordingEvents::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

// Writes the three fields read_note_response requires, with a fixed updated_at. A non-2xx status
// can be passed to send a well-formed note body with an error status.
core::HttpCallbackResponse note_answer(std::string_view content, std::uint64_t version,
                                       std::uint16_t status) {
  auto body = strict_json::Writer()
                  .string("content", content)
                  .u64("version", version)
                  .string("updated_at", "2026-01-01T00:00:00Z")
                  .finish();
  const std::string& text = body.value();
  // Headers stay empty; the JSON text is copied byte for byte into the body.
  return core::HttpCallbackResponse{status, {}, core::Bytes(text.begin(), text.end())};
}

core::HttpCallbackResponse status_answer(std::uint16_t status) {
  return core::HttpCallbackResponse{status, {}, {}};
}

// Looks up the key note_key derives from the session in a snapshot of the fake store. A missing
// key gives nullopt, and a present value is decoded by read_note_record.
std::optional<NoteRecord> stored_record(const core::FakeKvStore& kv, std::string_view session) {
  const auto contents = kv.contents();
  const auto it = contents.find(note_key(session));
  if (it == contents.end()) return std::nullopt;
  return read_note_record(
      std::string_view(reinterpret_cast<const char*>(it->second.data()), it->second.size()));
}

// Decodes a recorded call's JSON body and returns its "content" text, as write_put_body wrote it
// for a PUT.
std::string put_content(const core::HttpCall& call) {
  auto parsed = strict_json::Object::parse(
      std::string_view(reinterpret_cast<const char*>(call.body.data()), call.body.size()));
  return parsed.value().string("content").value();
}

// Decodes the body the same way and returns "base_version".
std::uint64_t put_base_version(const core::HttpCall& call) {
  auto parsed = strict_json::Object::parse(
      std::string_view(reinterpret_cast<const char*>(call.body.data()), call.body.size()));
  return parsed.value().u64("base_version").value();
}

// The wall clock follows the manual clock from a fixed offset. The executor polls the rig's
// timers, and executor refers to the object executor_owner holds, so executor_owner must be
// initialised first, as the member order ensures.
EngineRig::EngineRig()
    : wall(clock, std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56))),
      kv(std::make_shared<core::FfiKvStoreCapability>(shell.kv)),
      http(std::make_shared<core::FfiHttpCapability>(shell.http)),
      events(std::make_shared<RecordingEvents>()),
      executor_owner(std::make_unique<async::PolledExecutor>(&timers)),
      executor(*executor_owner) {}

EngineRig::~EngineRig() {
  engine.reset();
  executor_owner.reset();  // its tasks hold engine handles and timers
}

// Loads the stored note with block_on outside the executor, then creates the engine over it,
// replacing any engine the rig already held.
std::shared_ptr<NotesEngine> EngineRig::build() {
  LoadedNote loaded = async::block_on(load_note(kv, kSession));
  engine = NotesEngine::create(
      NotesEngineParts{kSession, kToken, kBaseUrl, kv, http, events, executor.spawner(), &clock,
                       &wall},
      std::move(loaded));
  return engine;
}

// The initial fetch is spawned and settled, so its request is already recorded in requests() when
// start returns.
std::shared_ptr<NotesEngine> EngineRig::start() {
  build();
  executor.spawner().spawn(engine->initial_fetch());
  settle();
  return engine;
}

void EngineRig::settle() {
  const async::Waker waker;
  // poll_ready is called until it reports false.
  while (executor.poll_ready(waker)) {
  }
}

// Settling first runs work that is ready at the old time. Settling after the clock moves runs what
// the new time wakes, such as timers that have come due.
void EngineRig::advance(std::chrono::milliseconds by) {
  settle();
  clock.advance(by);
  settle();
}

void EngineRig::answer(std::size_t index, core::HttpCallbackResponse response) {
  // index selects an entry in the fake's recorded requests, and settling lets the engine react to
  // the answer before this returns.
  shell.http->complete(index, std::move(response));
  settle();
}

}  // namespace notes::testing
