// Costs on the main thread: applying batches, value updates of the note's text area
// (an echo, a real update, a value equal to the text) and reading a QR code's SVG.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/renderer/elements/qr_svg.h"
#include "shell/renderer/renderer_state.h"
#include "shell/main_thread.h"
#include "shell/renderer/tree_dispatcher.h"
#include "shell/shell_event_sink.h"

namespace {

using C = core::RenderCommand;

class NullSink final : public shell::ShellEventSink {
 public:
  void sendEvent(core::ShellEvent) override {}
};

QApplication& application() {
  static int argc = 1;
  static char name[] = "shell_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// A note of `bytes` bytes in lines of 64 characters.
std::string noteOfSize(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  const std::string line = "The quick brown fox jumps over the lazy dog, then naps a while.\n";
  while (text.size() < bytes) text.append(line);
  text.resize(bytes);
  return text;
}

// A text area of a window's size, as the home screen shows it.
void sizeLikeTheHomeScreen(shell::NativeTextAreaView& area) { area.resize(600, 400); }

// A screen of `buttons` labelled buttons in a view, built and laid out in one batch, then
// removed (the removal is part of the measured work).
void BM_BuildAndRemoveScreen(benchmark::State& bench) {
  application();
  NullSink sink;
  shell::RendererState state(sink);
  shell::TreeDispatcher dispatcher(state);
  const auto buttons = static_cast<core::ElementId>(bench.range(0));
  std::vector<core::RenderCommand> build = {C::CreateNativeView{1}};
  std::vector<core::ElementId> children;
  for (core::ElementId id = 2; id < 2 + buttons; ++id) {
    build.push_back(C::CreateNativeButton{id});
    build.push_back(C::AttributeNativeButtonLabel{id, "Button " + std::to_string(id)});
    children.push_back(id);
  }
  build.push_back(C::AppendChildren{1, children});
  for (const core::ElementId id : children) {
    build.push_back(C::ApplyLayout{id, 0, static_cast<float>(id) * 30, 120, 28});
  }
  for (auto _ : bench) {
    dispatcher.applyBatch(build, true);
    dispatcher.applyBatch({C::Remove{1}}, true);
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<int64_t>(build.size()));
}
BENCHMARK(BM_BuildAndRemoveScreen)->Arg(10)->Arg(100);

// A "value" equal to the text (the common echo) and a real update, alternating two texts.
void textAreaValue(benchmark::State& bench, bool update) {
  application();
  const std::string note = noteOfSize(static_cast<std::size_t>(bench.range(0)));
  const std::string other = note.substr(0, note.size() - 1) + "!";
  shell::NativeTextAreaView area;
  sizeLikeTheHomeScreen(area);
  area.applyValue(note);
  bool flip = false;
  for (auto _ : bench) {
    flip = !flip;
    area.applyValue(update && flip ? other : note);
  }
  bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(note.size()));
}
void BM_TextAreaValueEqual(benchmark::State& bench) { textAreaValue(bench, false); }
void BM_TextAreaValueUpdate(benchmark::State& bench) { textAreaValue(bench, true); }
BENCHMARK(BM_TextAreaValueEqual)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_TextAreaValueUpdate)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);

// One iteration types a character at the end of the text, the next takes it away again; with
// `paint`, the editor is painted after each.
void typeAtTheEnd(benchmark::State& bench, shell::NativeTextAreaView& area, bool paint) {
  area.moveCursor(QTextCursor::End);
  bool add = true;
  for (auto _ : bench) {
    if (add) {
      area.insertPlainText(QStringLiteral("x"));
    } else {
      area.textCursor().deletePreviousChar();
    }
    add = !add;
    if (paint) area.viewport()->repaint();
  }
}

// A typed character: the text area sends the whole text (the sink does nothing).
void BM_TextAreaKeystroke(benchmark::State& bench) {
  application();
  NullSink sink;
  shell::NativeTextAreaView area;
  sizeLikeTheHomeScreen(area);
  area.applyValue(noteOfSize(static_cast<std::size_t>(bench.range(0))));
  area.setInputHandler(new shell::NativeTextAreaInputHandler(1, sink, &area));
  typeAtTheEnd(bench, area, false);
}
BENCHMARK(BM_TextAreaKeystroke)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);

// A core that echoes every `input` as the application does: the whole text back as the text
// area's value, with the input's number, in a batch of its own handed to the dispatcher inside
// the send (so it waits in the main thread's queue). `afterLast` runs after input `last`.
class EchoingCore final : public shell::ShellEventSink {
 public:
  void sendEvent(core::ShellEvent event) override {
    const auto* input = event.get_if<core::ShellEvent::Input>();
    if (input == nullptr || dispatcher == nullptr) return;
    dispatcher->processBatch(
        {C::AttributeNativeTextAreaValue{input->elementId, {input->value, input->sequence}}},
        true);
    if (input->sequence == last && afterLast) afterLast();
  }
  shell::TreeDispatcher* dispatcher = nullptr;
  std::uint64_t last = 0;
  std::function<void()> afterLast;
};

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
double statusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
  }
  return 0;
}

// Keys queued faster than the main thread takes them (a text expander, auto-type, a busy
// moment): `keys` typed characters at the end of a note of 1 MB in lines, all waiting in the
// main thread's queue before the first is handled, each echoed by the core. Timed from the
// first key to idle (the last echo applied); peak_MB is how far the process's peak resident
// memory rose above what it held before the keys.
void BM_TextAreaQueuedKeysIntoLargeNote(benchmark::State& bench) {
  application();
  const auto keys = static_cast<int>(bench.range(0));
  const std::string note = noteOfSize(1 << 20);
  double peakMb = 0;
  for (auto _ : bench) {
    EchoingCore echo;
    shell::RendererState state(echo);
    shell::TreeDispatcher dispatcher(state);
    echo.dispatcher = &dispatcher;
    dispatcher.applyBatch(
        {C::CreateNativeTextArea{1}, C::AddEventListener{1, core::EventKind::input},
         C::AttributeNativeTextAreaValue{1, {note, 0}}},
        true);
    auto* area = qobject_cast<shell::NativeTextAreaView*>(state.view(1));
    sizeLikeTheHomeScreen(*area);
    area->moveCursor(QTextCursor::End);
    QEventLoop idle;
    echo.last = area->sentInputs() + static_cast<std::uint64_t>(keys);
    // Posted behind the last echo: runs once every batch before it has been applied.
    echo.afterLast = [&idle] { shell::postToMainThread([&idle] { idle.quit(); }); };

    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
    const double before = statusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < keys; ++i) {
      const QString text(QChar(u'a' + i % 26));
      QCoreApplication::postEvent(area, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, {}, text));
      QCoreApplication::postEvent(area, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, {}, text));
    }
    idle.exec();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    bench.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    peakMb = std::max(peakMb, (statusKb("VmHWM") - before) / 1024);
    if (area->textUtf8().size() != note.size() + static_cast<std::size_t>(keys)) {
      bench.SkipWithError("not every key reached the text");
      return;
    }
  }
  bench.counters["peak_MB"] = peakMb;
}
BENCHMARK(BM_TextAreaQueuedKeysIntoLargeNote)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A note of `bytes` bytes on a single line, as a pasted log line or minified JSON is.
std::string oneLineOfSize(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  const std::string record = R"({"id":1234567,"name":"a value of the record","tags":["x","y"]},)";
  while (text.size() < bytes) text.append(record);
  text.resize(bytes);
  return text;
}

// A shown text area of the home screen's size gets a note of one long line: the value applied
// and the events it leaves (layout, painting) processed.
void BM_TextAreaLongLineLoad(benchmark::State& bench) {
  application();
  const std::string note = oneLineOfSize(static_cast<std::size_t>(bench.range(0)));
  for (auto _ : bench) {
    shell::NativeTextAreaView area;
    sizeLikeTheHomeScreen(area);
    area.show();
    area.applyValue(note);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_TextAreaLongLineLoad)
    ->Arg(200 << 10)
    ->Arg(1 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A typed character at the end of a shown note of one long line, and its paint.
void BM_TextAreaLongLineKeystroke(benchmark::State& bench) {
  application();
  NullSink sink;
  shell::NativeTextAreaView area;
  sizeLikeTheHomeScreen(area);
  area.show();
  area.applyValue(oneLineOfSize(static_cast<std::size_t>(bench.range(0))));
  area.setInputHandler(new shell::NativeTextAreaInputHandler(1, sink, &area));
  QCoreApplication::processEvents();
  typeAtTheEnd(bench, area, true);
}
BENCHMARK(BM_TextAreaLongLineKeystroke)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// memcpy of the same sizes, as the floor that the text costs are compared with.
void BM_Memcpy(benchmark::State& bench) {
  const std::string note = noteOfSize(static_cast<std::size_t>(bench.range(0)));
  std::string copy(note.size(), '\0');
  for (auto _ : bench) {
    std::memcpy(copy.data(), note.data(), note.size());
    benchmark::DoNotOptimize(copy.data());
  }
  bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(note.size()));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);

// The SVG of a version 3 code (29 x 29 modules, about half of them dark).
void BM_ParseQrSvg(benchmark::State& bench) {
  QString svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 37 37">)"
                R"(<rect width="100%" height="100%" fill="#ffffff"/><path fill="#000000" d=")";
  for (int y = 0; y < 29; ++y) {
    for (int x = 0; x < 29; ++x) {
      if ((x * 7 + y * 13) % 2 == 0) svg += QString("M%1,%2h1v1h-1z ").arg(x + 4).arg(y + 4);
    }
  }
  svg += R"("/></svg>)";
  for (auto _ : bench) benchmark::DoNotOptimize(shell::parseQrSvg(svg));
}
BENCHMARK(BM_ParseQrSvg);

}  // namespace
