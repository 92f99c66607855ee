// EngineRig: one notes engine on a PolledExecutor whose timers run on a ManualClock, over the
// fake shell's key-value store and HTTP, with every event it emits recorded. The test thread
// polls and advances time itself: runs are deterministic and nothing sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "app/notes/engine.h"
#include "core/capabilities/http.h"
#include "core/capabilities/inline_capabilities.h"
#include "core/testing/fake_shell.h"
#include "lib/async/clock.h"
#include "lib/async/executor.h"
#include "lib/async/timers.h"

namespace notes::testing {

inline constexpr const char* kSession =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline constexpr const char* kToken = "tok_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
inline constexpr const char* kBaseUrl = "http://127.0.0.1:9";

// Every event an engine emitted, in order. Thread-safe.
class RecordingEvents final : public NoteEvents {
 public:
  struct Record {
    NoteRecord record;
    std::uint64_t generation = 0;
    bool known = true;
  };
  using Event = std::variant<Record, std::uint8_t>;

  void record_changed(const NoteRecord& record, std::uint64_t generation, bool known) override;
  void status_changed(std::uint8_t status) override;

  std::vector<Event> events() const;
  std::vector<std::uint8_t> statuses() const;
  std::vector<std::string> contents() const;
  void clear();

 private:
  mutable std::mutex mutex_;  // guards events_
  std::vector<Event> events_;
};

// A 200 answer with a note body.
core::HttpCallbackResponse note_answer(std::string_view content, std::uint64_t version,
                                       std::uint16_t status = 200);
core::HttpCallbackResponse status_answer(std::uint16_t status);
// The record as stored, or nullopt when absent or unreadable.
std::optional<NoteRecord> stored_record(const core::FakeKvStore& kv,
                                        std::string_view session = kSession);
// The "content" of a PUT body.
std::string put_content(const core::HttpCall& call);
std::uint64_t put_base_version(const core::HttpCall& call);

class EngineRig {
 public:
  EngineRig();
  ~EngineRig();

  // Builds the engine from what the store holds (load_note), as the home screen does, without
  // starting the initial fetch.
  std::shared_ptr<NotesEngine> build();
  // Builds it and spawns the initial fetch.
  std::shared_ptr<NotesEngine> start();

  // Polls the executor until no task is ready.
  void settle();
  // Moves the clocks forward and settles.
  void advance(std::chrono::milliseconds by);
  // Runs `future` on the executor to its end (settling and, if it waits for a timer, failing).
  template <async::Future F>
  void run(F future) {
    auto handle = executor.spawn(std::move(future));
    settle();
    handle.detach();
  }

  std::vector<core::HttpCall> requests() const { return shell.http->requests(); }
  // Answers request `index` (and settles).
  void answer(std::size_t index, core::HttpCallbackResponse response);

  async::ManualClock clock;
  async::Timers timers{clock};
  FollowingWallClock wall;
  core::FakeShell shell;
  std::shared_ptr<core::KvStoreCapability> kv;
  std::shared_ptr<core::HttpCapability> http;
  std::shared_ptr<RecordingEvents> events;
  std::unique_ptr<async::PolledExecutor> executor_owner;
  async::PolledExecutor& executor;
  std::shared_ptr<NotesEngine> engine;
};

}  // namespace notes::testing
