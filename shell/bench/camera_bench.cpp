// The camera's costs: grey conversion of a sampled frame against copying the frame, and the
// road from a frame's arrival to its `qrDetected` on the main thread against decoding the same
// frame alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <atomic>
#include <cstring>
#include <vector>

#include "shell/renderer/elements/camera_decode_pipeline.h"
#include "shell/renderer/elements/camera_luma.h"
#include "shell/renderer/elements/native_camera_element.h"
#include "shell/shared_zarnit.h"
#include "zarnit-core/testing/qr_render.h"

namespace {

std::vector<std::uint8_t> bgraFrame(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 131);
  return pixels;
}

void BM_MakeLumaFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> pixels = bgraFrame(width, height);
  for (auto _ : state) {
    auto luma = shell::makeLumaFrame(pixels.data(), pixels.size(), width, height, width * 4,
                                     shell::kLumaDivisor);
    benchmark::DoNotOptimize(luma);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_MakeLumaFrame)->Args({1920, 1080})->Args({3840, 2160});

// Anchor: copying the source frame into a fresh buffer.
void BM_MemcpyBgraFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> pixels = bgraFrame(width, height);
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(pixels.size());
    std::memcpy(copy.data(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_MemcpyBgraFrame)->Args({1920, 1080})->Args({3840, 2160});

QVideoFrame nv12Frame(int width, int height) {
  QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_NV12));
  frame.map(QVideoFrame::WriteOnly);
  std::memset(frame.bits(0), 0x70, static_cast<std::size_t>(frame.mappedBytes(0)));
  frame.unmap();
  return frame;
}

// NV12 through the same entry the camera uses (mapping included).
void BM_Nv12Luma(benchmark::State& state) {
  const QVideoFrame frame = nv12Frame(1920, 1080);
  for (auto _ : state) {
    auto luma = shell::lumaFromVideoFrame(frame, shell::kLumaDivisor);
    benchmark::DoNotOptimize(luma);
  }
}
BENCHMARK(BM_Nv12Luma);

// Anchor: copying the Y plane.
void BM_MemcpyYPlane(benchmark::State& state) {
  const std::vector<std::uint8_t> plane(1920 * 1080, 0x70);
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(plane.size());
    std::memcpy(copy.data(), plane.data(), plane.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_MemcpyYPlane);

const std::string kPayload = "velmorant://pair?session=" + std::string(64, 'a');

std::vector<std::uint8_t> qrLuma(int width, int height) {
  return zarnit::testing::render_qr_luma(&kPayload, static_cast<std::uint32_t>(width),
                                         static_cast<std::uint32_t>(height), {});
}

// Anchor: the helper library's decode of the grey 1280 x 720 frame alone.
void BM_DecodeQrAlone(benchmark::State& state) {
  const std::vector<std::uint8_t> luma = qrLuma(1280, 720);
  const auto zarnit = shell::sharedZarnit();
  for (auto _ : state) {
    auto text = zarnit->decodeQr(zarnit::CameraFrame::luma8(luma, 1280, 720));
    if (!text) state.SkipWithError("no code found");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DecodeQrAlone)->Unit(benchmark::kMillisecond);

// A 1280 x 720 BGRA frame handed to the pipeline until its text reaches the main thread:
// sampling, the worker hop, grey conversion, decoding and the post back.
void BM_FrameToQrDetected(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "camera_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  (void)app;
  const int width = 1280, height = 720;
  const std::vector<std::uint8_t> luma = qrLuma(width, height);
  QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_BGRA8888));
  frame.map(QVideoFrame::WriteOnly);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = frame.bits(0) + y * frame.bytesPerLine(0);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t g = luma[static_cast<std::size_t>(y) * width + x];
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = g;
      row[4 * x + 3] = 0xFF;
    }
  }
  frame.unmap();

  std::atomic<double> clock{1.0};
  bool delivered = false;
  auto pipeline = std::make_shared<shell::CameraDecodePipeline>(
      nullptr, [&] { return clock.load(); }, shell::qrDecoder(),
      [&](shell::NativeCameraHostView*, core::ElementId, std::string) { delivered = true; });
  pipeline->setWiredId(1);
  for (auto _ : state) {
    clock = clock + 1.0;
    delivered = false;
    if (!pipeline->offer(frame)) {
      state.SkipWithError("frame not taken");
      break;
    }
    // The worker posts the result before it clears its in-flight flag.
    while (!delivered && pipeline->decodeInFlight()) QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    if (!delivered) {
      state.SkipWithError("no code found");
      break;
    }
    state.PauseTiming();
    while (pipeline->decodeInFlight()) {
    }  // the worker is about to take the next frame
    state.ResumeTiming();
  }
  pipeline->stop();
}
BENCHMARK(BM_FrameToQrDetected)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
