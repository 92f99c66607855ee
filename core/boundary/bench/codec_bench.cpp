// Cost of carrying a render batch and a shell event across the boundary in serialized form.
// A batch of the size a window's first render produces: create commands, attributes, text
// nodes, children lists and one frame per element. Beside them, the input event that each
// keystroke in a note sends, and a plain memcpy of its size: the floor for decoding it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/boundary/codec.h"

namespace {

using C = core::RenderCommand;

std::vector<core::RenderCommand> window_batch(int elements) {
  std::vector<core::RenderCommand> batch;
  batch.push_back(C::CreateDesktopNativeWindow{1});
  batch.push_back(C::AttributeDesktopNativeWindowTitle{1, "Velmorant"});
  std::vector<core::ElementId> children;
  for (int i = 0; i < elements; ++i) {
    const core::ElementId id = 2 + static_cast<core::ElementId>(i) * 2;
    batch.push_back(C::CreateNativeText{id});
    batch.push_back(C::AttributeNativeTextValue{id, "Label number " + std::to_string(i)});
    batch.push_back(C::AttributeNativeTextBorderRadius{id, {4, 4, 4, 4}});
    batch.push_back(C::CreateTextNode{id + 1, "text"});
    batch.push_back(C::AppendChildren{id, {id + 1}});
    children.push_back(id);
  }
  batch.push_back(C::AppendChildren{1, children});
  for (const auto id : children) batch.push_back(C::ApplyLayout{id, 0, 20, 300, 18.5f});
  return batch;
}

void BM_EncodeBatch(benchmark::State& state) {
  const auto batch = window_batch(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(core::encode(batch));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
}
BENCHMARK(BM_EncodeBatch)->Arg(10)->Arg(200);

void BM_DecodeBatch(benchmark::State& state) {
  const auto bytes = core::encode(window_batch(static_cast<int>(state.range(0))));
  std::int64_t commands = 0;
  for (auto _ : state) {
    auto decoded = core::decode<std::vector<core::RenderCommand>>(bytes);
    commands += static_cast<std::int64_t>(decoded.value().size());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(commands);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeBatch)->Arg(10)->Arg(200);

// A note's text of `bytes` bytes: lines of 64 ASCII characters, or, with `accented`, lines
// with a two-byte character in most words.
std::string note_text(std::size_t bytes, bool accented) {
  const std::string line = accented ? "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, "
                                      "\xC3\xA0 la fa\xC3\xA7on du ch\xC3\xA9" "f.\n"
                                    : std::string(63, 'x') + "\n";
  std::string text;
  while (text.size() + line.size() <= bytes) text += line;
  text.append(bytes - text.size(), 'x');
  return text;
}

// An input event that carries a whole note's text, as each keystroke sends it.
void decode_input_event(benchmark::State& state, bool accented) {
  const auto bytes = core::encode(core::ShellEvent{core::ShellEvent::Input{
      42, note_text(static_cast<std::size_t>(state.range(0)), accented)}});
  for (auto _ : state) {
    auto decoded = core::decode<core::ShellEvent>(bytes);
    benchmark::DoNotOptimize(decoded.ok());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_DecodeInputEvent(benchmark::State& state) { decode_input_event(state, false); }
BENCHMARK(BM_DecodeInputEvent)->Arg(64)->Arg(64 * 1024);

void BM_DecodeInputEventAccented(benchmark::State& state) { decode_input_event(state, true); }
BENCHMARK(BM_DecodeInputEventAccented)->Arg(64 * 1024);

// The floor for the decoders above: copying the same number of bytes once.
void BM_Memcpy(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string from = note_text(bytes, false);
  std::string to(bytes, '\0');
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(64 * 1024);

}  // namespace
