// Benchmarks of the helper library on inputs made at run time (nothing large is committed):
//   - verify_signature of a 200 MB file; compare with `sha512sum` of the same file, one pass of
//     SHA-512 being the floor;
//   - unzip of a 200 MB archive (about 330 MB unpacked) of 3000 files into an empty folder;
//     compare with `unzip -q`;
//   - decode_qr of a 1280x720 BGRA frame with a code and without one.
// The data goes to $ZARNIT_BENCH_DATA when set (kept, so the same files can be timed with the
// command-line tools), otherwise to a temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "zarnit-core/qr_decode.h"
#include "zarnit-core/testing/qr_render.h"
#include "zarnit-core/testing/test_keys.h"
#include "zarnit-core/testing/zip_maker.h"
#include "zarnit-core/zarnit.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kArtifactSize = 200u << 20;
constexpr int kArchiveFolders = 30;
constexpr int kFilesPerFolder = 100;
constexpr size_t kUnpackedSize = 330u << 20;

// Pseudo-random bytes, or text-like bytes that compress about as well as program resources.
std::string make_content(std::mt19937_64& rng, size_t size, bool compressible) {
  std::string out(size, '\0');
  if (!compressible) {
    for (size_t i = 0; i + 8 <= size; i += 8) {
      const uint64_t v = rng();
      std::memcpy(&out[i], &v, 8);
    }
    return out;
  }
  static const char* const kWords[] = {"velmorant ", "note ", "sync ", "window ", "0x3f2a, ",
                                       "return ", "update ", "\n", "struct ", "layout "};
  size_t i = 0;
  while (i < size) {
    const char* w = kWords[rng() % 10];
    for (; *w != '\0' && i < size; ++w) out[i++] = *w;
  }
  return out;
}

class BenchData {
 public:
  BenchData() {
    if (const char* dir = std::getenv("ZARNIT_BENCH_DATA")) {
      dir_ = dir;
    } else {
      dir_ = fs::temp_directory_path() / ("zarnit-bench-" + std::to_string(::getpid()));
      temporary_ = true;
    }
    fs::create_directories(dir_);
  }
  ~BenchData() {
    if (temporary_) fs::remove_all(dir_);
  }

  const fs::path& dir() const { return dir_; }

  // The artifact, its signature text and the key file that verifies it; made once.
  void ensure_artifact() {
    if (!signature_.empty()) return;
    std::mt19937_64 rng(1);
    const std::string data = make_content(rng, kArtifactSize, /*compressible=*/false);
    std::ofstream(artifact()).write(data.data(), static_cast<std::streamsize>(data.size()));
    const auto keys = zarnit::testing::make_key_pair();
    std::ofstream(key()) << zarnit::testing::public_key_pem(keys.public_key);
    signature_ = keys.sign_b64(data);
  }

  // About 330 MB in 3000 files, half text-like and half incompressible, making an archive of
  // about 200 MB.
  void ensure_archive() {
    if (fs::exists(archive())) return;
    std::mt19937_64 rng(2);
    zarnit::testing::ZipMaker zip(archive().string());
    const size_t per_file = kUnpackedSize / (kArchiveFolders * kFilesPerFolder);
    for (int d = 0; d < kArchiveFolders; ++d) {
      const std::string folder = "App/Contents/Resources/part" + std::to_string(d) + "/";
      zip.folder(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        const size_t size = per_file / 2 + rng() % per_file;  // mean per_file
        zip.file(folder + "file" + std::to_string(f), make_content(rng, size, f % 2 != 0),
                 f % 10 == 0 ? 0100755 : 0100644);
      }
    }
    zip.close();
  }

  fs::path artifact() const { return dir_ / "artifact.bin"; }
  fs::path key() const { return dir_ / "key.pem"; }
  fs::path archive() const { return dir_ / "bundle.zip"; }
  const std::string& signature() const { return signature_; }

 private:
  fs::path dir_;
  bool temporary_ = false;
  std::string signature_;
};

BenchData& data() {
  static BenchData d;
  return d;
}

void BM_VerifySignature200MB(benchmark::State& state) {
  data().ensure_artifact();
  const zarnit::Zarnit z(zarnit::ZarnitOptions{data().key().string()});
  const std::string path = data().artifact().string();
  for (auto _ : state) {
    if (!z.verify_signature(path, data().signature()).ok()) state.SkipWithError("did not verify");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kArtifactSize));
}
BENCHMARK(BM_VerifySignature200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Unzip200MB(benchmark::State& state) {
  data().ensure_archive();
  const zarnit::Zarnit z;
  const fs::path dest = data().dir() / "unzipped";
  const std::string src = data().archive().string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    state.ResumeTiming();
    if (!z.unzip(src, dest.string()).ok()) state.SkipWithError("extraction failed");
  }
  fs::remove_all(dest);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(src)));
}
BENCHMARK(BM_Unzip200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

zarnit::CameraFrame frame_1280x720(bool with_code) {
  const std::string text =
      "velmorant://pair?session=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  auto luma = zarnit::testing::render_qr_luma(with_code ? &text : nullptr, 1280, 720,
                                              {5, 8, 120, -40});
  // A camera picture is never flat: add sensor-like noise around the grey values.
  std::mt19937 rng(3);
  for (auto& p : luma) p = static_cast<uint8_t>(std::clamp<int>(p == 0 ? 40 : 200, 0, 255) + int(rng() % 31) - 15);
  const uint32_t stride = 1280 * 4 + 64;
  return zarnit::CameraFrame::bgra32(zarnit::testing::luma_to_bgra(luma, 1280, 720, stride), 1280,
                                     720, stride);
}

void BM_DecodeQr1280x720(benchmark::State& state) {
  const bool with_code = state.range(0) != 0;
  const auto frame = frame_1280x720(with_code);
  const zarnit::Zarnit z;
  for (auto _ : state) {
    const auto text = z.decode_qr(frame);
    if (text.has_value() != with_code) state.SkipWithError("unexpected decode result");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DecodeQr1280x720)->Arg(1)->Arg(0)->ArgNames({"with_code"})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The grey conversion alone, the part of decode_qr that is ours.
void BM_BgraToGrey1280x720(benchmark::State& state) {
  const auto frame = frame_1280x720(true);
  for (auto _ : state) benchmark::DoNotOptimize(zarnit::bgra_to_grey(frame.view()));
}
BENCHMARK(BM_BgraToGrey1280x720)->Unit(benchmark::kMicrosecond);

}  // namespace
