// The note's hot paths at 1 KB, 100 KB and 1 MB, beside memcpy of the same bytes:
//   - writing the stored record (the hand-written escaper) against nlohmann-json's dump;
//   - local_edit, the keystroke's share of the engine, with and without a pass held mid-PUT.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/notes/bench/lorem_note.h"
#include "app/notes/engine.h"
#include "app/notes/record.h"
#include "app/notes/testing/engine_rig.h"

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
      for (; answered < rig.requests().size(); ++answered) {
        rig.answer(answered, notes::testing::note_answer(text, 2 + answered));
      }
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_WriteRecord)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_NlohmannDump)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_LocalEdit)->Args({1 << 10, 0})->Args({100 << 10, 0})->Args({1 << 20, 0})->Args({1 << 20, 1});
