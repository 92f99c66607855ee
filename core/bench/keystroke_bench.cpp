// One keystroke in a note: an "input" event carrying the note's whole text goes through the
// event entry to the batch handed to the shell. The root keeps the text in a signal and shows
// it back as the text area's value, as the home screen does. Beside it, a plain memcpy of the
// same text: the floor is copying the text a few times.
//
// With glibc's default settings, the blocks of 100 KB and more that a keystroke frees are often
// handed back to the system, so the next keystroke faults fresh pages in (and, in a virtual
// machine, pays for the TLB shootdowns of the shrinking heap); how often depends on the heap's
// history, so those figures swing from run to run. BM_KeystrokeKeptHeap measures the same
// keystroke under the heap settings meant for the shell's start-up, which keep freed blocks in
// the heap (core/heap_settings.h). Settings last for the rest of the process, so it is
// registered after BM_Keystroke.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/boundary/log.h"
#include "core/core_app.h"
#include "core/heap_settings.h"
#include "core/testing/fake_shell.h"
#include "lib/reactive/hooks.h"

namespace core {
namespace {

// Keeps the first batch (to find the text area) and drops the others, as the shell queues and
// applies them elsewhere.
class DroppingRender final : public RenderCallback {
 public:
  void process_batch(std::vector<RenderCommand> commands, bool) override {
    if (first_.empty()) first_ = std::move(commands);
    ++batches_;
  }
  std::vector<RenderCommand> first_;
  std::size_t batches_ = 0;
};

reactive::Node NoteRoot() {
  reactive::Signal<std::string> text = reactive::use_signal([] { return std::string(); });
  return reactive::el(
      "desktopnativewindow", {},
      {reactive::el("nativetextarea",
                    {reactive::attr("value", text.read()),
                     reactive::on("input", [text](reactive::Event& e) { text.set(e.text()); })})});
}

std::string note_of(std::size_t bytes, char last) {
  std::string text(bytes, 'a');
  for (std::size_t i = 63; i < bytes; i += 64) text[i] = '\n';
  text.back() = last;
  return text;
}

void BM_Keystroke(benchmark::State& state) {
  set_log_sink([](std::string_view) {});
  const auto bytes = static_cast<std::size_t>(state.range(0));
  // Two texts in turn, so that every keystroke changes the value.
  const std::string texts[2] = {note_of(bytes, 'x'), note_of(bytes, 'y')};

  FakeShell shell;
  auto render = std::make_shared<DroppingRender>();
  Core core([] { return reactive::component(&NoteRoot); });
  ShellCallbacks callbacks = shell.callbacks();
  callbacks.render = render;
  core.start(std::move(callbacks), {});
  ElementId area = 0;
  for (const RenderCommand& c : render->first_) {
    if (const auto* create = c.get_if<RenderCommand::CreateNativeTextArea>()) area = create->id;
  }

  std::size_t i = 0;
  for (auto _ : state) {
    // The shell's event owns its copy of the text.
    core.send_event(ShellEvent::Input{area, texts[i++ & 1]});
  }
  if (render->batches_ != static_cast<std::size_t>(state.iterations()) + 1) {
    state.SkipWithError("a keystroke sent no batch");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  set_log_sink(nullptr);
}

void BM_KeystrokeKeptHeap(benchmark::State& state) {
  if (!keep_freed_heap_for_reuse()) {
    state.SkipWithError("mallopt refused the heap settings (a sanitizer's allocator takes none)");
    return;
  }
  BM_Keystroke(state);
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

BENCHMARK(BM_Keystroke)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_KeystrokeKeptHeap)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_Memcpy)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);

}  // namespace
}  // namespace core
