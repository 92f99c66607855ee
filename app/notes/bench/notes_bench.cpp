// The note's hot paths at 1 KB, 100 KB and 1 MB, beside memcpy of the same bytes:
//   - writing the stored record (the hand-written escaper) against nlohmann-json's dump;
//   - local_edit, the keystroke's share of the engine, with and without a pass held mid-PUT,
//     and on a runtime of its own with and without its worker held inside a save.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/notes/bench/lorem_note.h"
#include "app/notes/engine.h"
#include "app/notes/record.h"
#include "app/notes/testing/engine_rig.h"
#include "app/notes/wall_clock.h"
#include "core/capabilities/http.h"
#include "core/capabilities/inline_capabilities.h"
#include "core/testing/fake_shell.h"
#include "core/testing/gate.h"
#include "lib/async/runtime.h"

namespace {

using notes::bench::lorem_note;

void BM_Memcpy(benchmark::State& state) {
  const std::string text = lorem_note(static_cast<std::size_t>(state.range(0)));
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_WriteRecord(benchmark::State& state) {
  const notes::NoteRecord record{lorem_note(static_cast<std::size_t>(state.range(0))), 42,
                                 1767225600123, true};
  for (auto _ : state) {
    auto bytes = notes::write_note_record(record);
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_NlohmannDump(benchmark::State& state) {
  const std::string text = lorem_note(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    nlohmann::ordered_json j;
    j["content"] = text;
    j["base_version"] = 42;
    j["last_edited_at_ms"] = 1767225600123;
    j["dirty"] = true;
    std::string out = j.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One keystroke's work in the engine: the text copied in under the record lock and the
// debounce task spawned (the rig's executor is drained outside the timing now and then).
void BM_LocalEdit(benchmark::State& state) {
  notes::testing::EngineRig rig;
  rig.start();
  rig.answer(0, notes::testing::note_answer("", 1));
  const bool held = state.range(1) != 0;
  if (held) {
    rig.engine->local_edit("held");
    rig.advance(std::chrono::milliseconds(600));  // its PUT stays unanswered
  }
  const std::string text = lorem_note(static_cast<std::size_t>(state.range(0)));
  std::size_t answered = held ? 2 : 1;  // the held PUT (request 1) stays open
  int n = 0;
  for (auto _ : state) {
    rig.engine->local_edit(text);
    if (++n % 256 == 0) {
      // Let the debounce tasks run out and answer what they sent, outside the timing.
      state.PauseTiming();
      rig.advance(std::chrono::milliseconds(600));
      // Counted, not copied: a copy of every request made so far in each round made the pauses
      // grow with the square of the rounds once keystrokes got fast.
      for (const std::size_t sent = rig.shell.http->request_count(); answered < sent;
           ++answered) {
        rig.answer(answered, notes::testing::note_answer(text, 2 + answered));
      }
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

std::size_t note_saves(const core::FakeShell& shell) {
  std::size_t n = 0;
  for (const auto& call : shell.calls()) n += call.starts_with("kv_set note_state:") ? 1 : 0;
  return n;
}

// local_edit as the app runs it: the engine on a runtime of its own, keystrokes from another
// thread. Held: the worker is inside the first save, which the store keeps on a gate until the
// end, so the record lock is the only thing the keystrokes share with it. The clock never
// moves, so every keystroke's debounce waits as a timer (a run of this length holds them).
void BM_LocalEditOnRuntime(benchmark::State& state) {
  using namespace std::chrono_literals;
  const bool held = state.range(1) != 0;
  async::ManualClock clock;
  notes::FollowingWallClock wall(clock, std::chrono::system_clock::time_point(24h * 365 * 56));
  core::FakeShell shell;
  auto gate = std::make_shared<core::Gate>();
  auto kv = std::make_shared<core::FfiKvStoreCapability>(shell.kv);
  auto http = std::make_shared<core::FfiHttpCapability>(shell.http);
  async::Runtime runtime = async::Runtime::create("notes-bench", clock).value();
  auto engine = notes::NotesEngine::create(
      notes::NotesEngineParts{notes::testing::kSession, notes::testing::kToken,
                              notes::testing::kBaseUrl, kv, http,
                              std::make_shared<notes::testing::RecordingEvents>(),
                              runtime.spawner(), &clock, &wall},
      // A note read from the store: the engine takes edits of it at once.
      notes::LoadedNote{notes::NoteRecord{}, notes::StoredNote::readable, {}});
  if (held) {
    shell.kv->hold_calls_on(gate);
    engine->local_edit("held");
    clock.advance(600ms);
    // Bounded wait, outside the timing, for the save to reach the store.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (note_saves(shell) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50us);
    }
    if (note_saves(shell) == 0) {
      gate->open();
      state.SkipWithError("the held save never reached the store");
      return;
    }
  }
  const std::string text = lorem_note(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) engine->local_edit(text);
  state.SetBytesProcessed(state.iterations() * state.range(0));
  gate->open();
  runtime.shutdown();
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_WriteRecord)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_NlohmannDump)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_LocalEdit)->Args({1 << 10, 0})->Args({100 << 10, 0})->Args({1 << 20, 0})->Args({1 << 20, 1});
BENCHMARK(BM_LocalEditOnRuntime)
    ->ArgNames({"bytes", "save_held"})
    ->Args({100 << 10, 0})
    ->Args({100 << 10, 1})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 1});
