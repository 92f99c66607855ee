// A keystroke in the note with the profile window open, against the same keystroke with it
// closed: the real App on the home screen with its notes engine, an "input" event through the
// event entry to the batch handed to the shell, for 1 KB, 100 KB and 1 MB notes.
//
// The profile page must add next to nothing: the home screen renders again on every keystroke,
// but the page neither renders again nor encodes its QR code unless the session or the copy
// status changed.
//
// Beside them, a plain memcpy of the same text (the goal is a few copies of it), and the same
// keystroke under the heap settings of the shell's start-up (core/heap_settings.h), which keep
// freed blocks in the heap so that a keystroke does not fault a large note's pages in again. Those
// settings last for the rest of the process and turn glibc's own adjustment off for good: run
// BM_NoteKeystrokeKeptHeap in a process of its own (--benchmark_filter), as random
// interleaving may otherwise run it before the others. Under glibc's defaults the 1 MB figure
// swings between processes (about 0.15 ms in most, about 5 ms in some, depending on the heap's
// history: freed blocks handed back to the system and faulted in again, as
// core/bench/keystroke_bench.cpp explains); the kept-heap figure is the shell's and is steady.
//
// The engine runs on a runtime of its own whose timers read a manual clock. Every 256
// keystrokes, outside the timing, the clock moves past the debounce so that the engine saves
// the note (its first pass sends a PUT that is never answered; later passes save and wait
// their turn), and the timing resumes once that save has happened and the UI loop is quiet.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/notes/record.h"
#include "app/notes/testing/engine_rig.h"
#include "app/notes/wall_clock.h"
#include "app/ui/app.h"
#include "app/ui/app_options.h"
#include "core/boundary/log.h"
#include "core/core_app.h"
#include "core/core_test_support.h"
#include "core/heap_settings.h"
#include "core/testing/fake_shell.h"
#include "core/testing/shell_model.h"
#include "lib/async/clock.h"
#include "lib/async/runtime.h"

namespace app {
namespace {

using namespace std::chrono_literals;

const std::string kSession(64, 'c');

// Hands batches to a model of the shell while the page is set up (to find the elements), and
// drops them while keystrokes are timed, as the shell queues and applies them elsewhere.
class SetupRender final : public core::RenderCallback {
 public:
  void process_batch(std::vector<core::RenderCommand> commands, bool settled) override {
    if (forward.load()) model->process_batch(std::move(commands), settled);
  }
  std::shared_ptr<core::testing::ShellModel> model =
      std::make_shared<core::testing::ShellModel>();
  std::atomic<bool> forward{true};
};

std::string note_of(std::size_t bytes, char last) {
  std::string text(bytes, 'a');
  for (std::size_t i = 63; i < bytes; i += 64) text[i] = '\n';
  text.back() = last;
  return text;
}

core::ScreenInfo screens() {
  core::ScreenInfo info;
  info.primary.full = {0, 0, 1440, 900};
  info.primary.safeArea = {0, 25, 1440, 875};
  return info;
}

// Polls `done` every 50 µs for at most `bound`; benchmarks only, outside the timing.
template <class F>
bool wait_for(F done, std::chrono::milliseconds bound = 2s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50us);
  }
  return true;
}

std::size_t count_calls(const core::FakeShell& shell, std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& call : shell.calls()) n += call.starts_with(prefix) ? 1 : 0;
  return n;
}

// Keeps the core's log quiet until the core and the engine are gone.
struct QuietLog {
  QuietLog() { core::set_log_sink([](std::string_view) {}); }
  ~QuietLog() { core::set_log_sink(nullptr); }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;
};

void BM_NoteKeystroke(benchmark::State& state) {
  const QuietLog quiet;
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const bool profile_open = state.range(1) != 0;
  // Two texts in turn, so that every keystroke changes the value.
  const std::string texts[2] = {note_of(bytes, 'x'), note_of(bytes, 'y')};

  async::ManualClock clock;
  notes::FollowingWallClock wall{clock, std::chrono::system_clock::time_point(1767225600s)};
  async::Runtime notes_runtime = async::Runtime::create("notes-bench", clock).value();
  AppOptions options{"https://service.example.test"};
  options.notes_runtime = &notes_runtime;
  options.monotonic_clock = &clock;
  options.wall_clock = &wall;

  core::FakeShell shell;
  shell.desktop->screens.set_default(screens());
  const std::string stored = R"({"session":")" + kSession + R"(","auth_token":"tok"})";
  shell.kv->put("auth_session", core::Bytes(stored.begin(), stored.end()));
  // The note as a new session stores it: shown, and so edited, from the start.
  shell.kv->put(notes::note_key(kSession), *notes::write_note_record(notes::NoteRecord{}));
  shell.http->answer_inline(notes::testing::note_answer("", 1));  // the initial fetch
  auto render = std::make_shared<SetupRender>();
  core::Core core([options] { return reactive::component(&App, options); });
  core::testing::start_on(core, shell, {}, render);

  const auto& model = *render->model;
  if (!model.wait_until([](const auto& m) {
        return m.attached_with_tag("nativetextarea").size() == 1;
      })) {
    state.SkipWithError("the home screen's text area did not appear");
    return;
  }
  const core::ElementId area = model.attached_with_tag("nativetextarea").front();
  if (profile_open) {
    std::vector<core::ElementId> item;
    core.with_app([&](core::CoreApp* app) {
      if (app != nullptr) item = app->renderer.elements_with_test_id("home-profile");
    });
    if (item.empty()) {
      state.SkipWithError("no profile item");
      return;
    }
    core.send_event(core::ShellEvent{core::ShellEvent::TopbarItemActivate{item.front()}});
    if (!model.wait_until([](const auto& m) {
          return m.window_titled("Profile").has_value() &&
                 m.attached_with_tag("nativesvg").size() == 1;
        })) {
      state.SkipWithError("the profile window did not open");
      return;
    }
  }
  (void)core.settle();
  render->forward = false;

  std::size_t i = 0;
  for (auto _ : state) {
    // The shell's event owns its copy of the text.
    core.send_event(core::ShellEvent{core::ShellEvent::Input{area, texts[i++ & 1]}});
    if (i % 256 == 0) {
      state.PauseTiming();
      const std::size_t saves = count_calls(shell, "kv_set note_state:");
      // Every keystroke of the round has set its debounce timer (all earlier ones fired).
      (void)clock.wait_for_timers(256);
      clock.advance(600ms);
      (void)wait_for([&] { return count_calls(shell, "kv_set note_state:") > saves; });
      (void)core.settle();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The application's start-up heap settings.
void BM_NoteKeystrokeKeptHeap(benchmark::State& state) {
  if (!core::keep_freed_heap_for_reuse()) {
    state.SkipWithError("mallopt refused the heap settings (a sanitizer's allocator takes none)");
    return;
  }
  BM_NoteKeystroke(state);
}

void BM_Memcpy(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string from = note_of(bytes, 'x');
  std::string to(bytes, '\0');
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace
}  // namespace app

// Closed and open side by side at each size; run with --benchmark_enable_random_interleaving
// and repetitions to compare medians.
BENCHMARK(app::BM_NoteKeystroke)
    ->ArgNames({"bytes", "profile"})
    ->Args({1 << 10, 0})
    ->Args({1 << 10, 1})
    ->Args({100 << 10, 0})
    ->Args({100 << 10, 1})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(app::BM_Memcpy)
    ->ArgName("bytes")
    ->Arg(1 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
// Registered last; see the comment at the top.
BENCHMARK(app::BM_NoteKeystrokeKeptHeap)
    ->ArgNames({"bytes", "profile"})
    ->Args({1 << 10, 0})
    ->Args({100 << 10, 0})
    ->Args({1 << 20, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
