// Download, verify and stage a release with the shell's real services against the release
// endpoints on loopback (check_for_update from its start to the `staged` line), beside the
// anchor: `curl -s -o` of the same archive URL followed by `sha512sum` of the downloaded file.
// The two run alternately in one run; the counters give the medians of the iterations, the
// pipeline's parts (download, verify, extract, move) and the process's peak anonymous memory
// (sampled RssAnon) above what it held before the check.
//
// The release is the application bundle of this build plus incompressible resource files up
// to the argument's size in MB, deflated. The pipeline also unpacks and writes the bundle,
// which the anchor does not: the goal is at most 1.8 times the anchor, and the peak memory
// the same for a 20 MB and a 200 MB release within 16 MiB (the download streams to disk,
// verification reads a memory map, extraction streams entry by entry).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/capabilities/inline_capabilities.h"
#include "core/capabilities/response_observers.h"
#include "core/capabilities/threaded_capabilities.h"
#include "core/testing/fake_shell.h"
#include "devservice/make_release.h"
#include "devservice/testing/release_keys.h"
#include "devservice/testing/release_server.h"
#include "lib/async/block_on.h"
#include "shell/services/signature_callback_impl.h"
#include "shell/services/updater_callback_impl.h"
#include "shell/services/url_session_http_callback.h"
#include "updater/orchestrator.h"
#include "updater/testing/forwarding_updater.h"
#include "zarnit-core/zarnit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string make_temp_dir() {
  std::string templ = (fs::temp_directory_path() / "velmorant-update-bench-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
  return templ;
}

// Incompressible bytes (a splitmix64 stream) in files of at most 16 MiB.
void write_random_files(const fs::path& dir, std::uint64_t bytes) {
  fs::create_directories(dir);
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
  std::vector<std::uint64_t> block(std::size_t{1} << 21);  // 16 MiB
  for (int index = 0; bytes > 0; ++index) {
    const std::uint64_t size = std::min<std::uint64_t>(bytes, block.size() * 8);
    for (auto& word : block) {
      std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      word = z ^ (z >> 31);
    }
    std::ofstream out(dir / ("blob-" + std::to_string(index) + ".bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
    bytes -= size;
  }
}

// The process's anonymous resident memory in KiB (RssAnon).
std::int64_t rss_anon_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtoll(line.c_str() + 8, nullptr, 10);
  }
  return 0;
}

// Samples RssAnon every 2 ms while it lives and keeps the peak.
class RssSampler {
 public:
  RssSampler() : peak_(rss_anon_kib()) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        const std::int64_t now = rss_anon_kib();
        if (now > peak_.load()) peak_.store(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~RssSampler() { stop(); }
  std::int64_t stop() {
    if (thread_.joinable()) {
      stop_.store(true);
      thread_.join();
    }
    return peak_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> peak_;
  std::thread thread_;
};

int run(const std::vector<std::string>& argv, const std::string& out_file) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Time spent in each part of the pipeline, summed over its calls.
struct Parts {
  double download = 0;
  double verify = 0;
  double extract = 0;
  double move = 0;
};

class TimedUpdater final : public updater::testing::ForwardingUpdater {
 public:
  TimedUpdater(std::shared_ptr<core::UpdaterCapability> inner, std::shared_ptr<Parts> parts)
      : ForwardingUpdater(std::move(inner)), parts_(std::move(parts)) {}
  core::CapabilityTask<void> download_file(std::string url, std::string dest) override {
    const auto start = Clock::now();
    auto result = co_await inner().download_file(std::move(url), std::move(dest));
    parts_->download += seconds_since(start);
    co_return result;
  }
  core::CapabilityTask<void> fs_move(std::string from, std::string to) override {
    const auto start = Clock::now();
    auto result = co_await inner().fs_move(std::move(from), std::move(to));
    parts_->move += seconds_since(start);
    co_return result;
  }

 private:
  std::shared_ptr<Parts> parts_;
};

class TimedSignature final : public core::SignatureCapability {
 public:
  TimedSignature(std::shared_ptr<core::SignatureCapability> inner, std::shared_ptr<Parts> parts)
      : inner_(std::move(inner)), parts_(std::move(parts)) {}
  core::CapabilityTask<void> verify(std::string path, std::string signature) override {
    const auto start = Clock::now();
    auto result = co_await inner_->verify(std::move(path), std::move(signature));
    parts_->verify += seconds_since(start);
    co_return result;
  }

 private:
  std::shared_ptr<core::SignatureCapability> inner_;
  std::shared_ptr<Parts> parts_;
};

class TimedUnzip final : public core::UnzipCapability {
 public:
  TimedUnzip(std::shared_ptr<core::UnzipCapability> inner, std::shared_ptr<Parts> parts)
      : inner_(std::move(inner)), parts_(std::move(parts)) {}
  core::CapabilityTask<void> unzip(std::string zip, std::string dest) override {
    const auto start = Clock::now();
    auto result = co_await inner_->unzip(std::move(zip), std::move(dest));
    parts_->extract += seconds_since(start);
    co_return result;
  }

 private:
  std::shared_ptr<core::UnzipCapability> inner_;
  std::shared_ptr<Parts> parts_;
};

// A signed release of `megabytes` MB (before compression) served on loopback.
struct ReleaseSetup {
  explicit ReleaseSetup(std::uint64_t megabytes) : root(make_temp_dir()) {
    const fs::path bundle = fs::path(root) / "bundle" / "Velmorant.app";
    fs::create_directories(bundle.parent_path());
    fs::copy(UPDATE_BENCH_BUNDLE, bundle,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::ofstream(bundle / "Contents/Resources/version", std::ios::trunc) << "0.1.0.38";
    std::uint64_t bundle_bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
      if (entry.is_regular_file()) bundle_bytes += entry.file_size();
    }
    const std::uint64_t wanted = megabytes * 1000 * 1000;
    write_random_files(bundle / "Contents/Resources/blobs",
                       wanted > bundle_bytes ? wanted - bundle_bytes : 0);
    const auto keys = devservice::testing::generate_pem_key_pair();
    devservice::testing::write_private_file(root + "/private.pem", keys.private_pem);
    std::ofstream(root + "/public.pem") << keys.public_pem;
    auto made = devservice::make_release({bundle.string(), root + "/private.pem",
                                          root + "/release", ""});
    if (!made.ok()) std::abort();
    release = made.value();
    archive_bytes = fs::file_size(release.archive_path);
    fs::remove_all(bundle.parent_path());
    server = std::make_unique<devservice::testing::ReleaseServer>(fs::path(root) / "release");
    zarnit = std::make_shared<const zarnit::Zarnit>(zarnit::ZarnitOptions{root + "/public.pem"});
  }
  ~ReleaseSetup() {
    server.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // One check from its start to the `staged` line, in a fresh home with an empty store.
  double stage(Parts& parts_out, std::int64_t& peak_growth_kib) {
    const std::string home = root + "/home";
    fs::create_directories(home);
    auto settings = std::make_shared<updater::UpdaterSettings>();
    settings->base_url = server->base_url();
    settings->installed_version = updater::Version::parse("0.1.0.37").value();
    settings->env.executable = root + "/Applications/Velmorant.app/Contents/MacOS/Velmorant";
    settings->env.home = home;
    settings->env.temp_dir = root;

    core::FakeShell fakes;  // the key-value store
    auto parts = std::make_shared<Parts>();
    shell::UpdaterOptions options;
    options.protectedHomes = {home};
    auto observers = std::make_shared<core::ResponseObservers>();
    auto http = std::make_shared<core::FfiHttpCapability>(
        std::make_shared<shell::URLSessionHttpCallback>(), observers);
    auto kv = std::make_shared<core::FfiKvStoreCapability>(fakes.kv);
    auto files = std::make_shared<TimedUpdater>(
        std::make_shared<core::FfiUpdaterCapability>(
            std::make_shared<shell::UpdaterCallbackImpl>(options)),
        parts);
    auto signature = std::make_shared<TimedSignature>(
        std::make_shared<core::FfiSignatureCapability>(
            std::make_shared<shell::SignatureCallbackImpl>(zarnit)),
        parts);
    auto unzip = std::make_shared<TimedUnzip>(
        std::make_shared<core::FfiUnzipCapability>(std::make_shared<shell::UnzipCallbackImpl>(zarnit)),
        parts);
    auto ctx = updater::make_orchestrator(settings, http, kv, files, signature, unzip);

    core::LogCapture log;
    const std::int64_t before = rss_anon_kib();
    RssSampler sampler;
    const auto start = Clock::now();
    async::block_on(updater::check_for_update(ctx, updater::Version::parse("0.1.0.38").value()));
    const double elapsed = seconds_since(start);
    peak_growth_kib = sampler.stop() - before;
    const auto lines = log.lines();
    if (lines.empty() || lines.back() != "[updater] event=updater.staged version=0.1.0.38\n") {
      std::fprintf(stderr, "the check did not stage the release: %s",
                   lines.empty() ? "(no line)\n" : lines.back().c_str());
      std::abort();
    }
    parts_out = *parts;
    std::error_code ec;
    fs::remove_all(home, ec);
    return elapsed;
  }

  // curl -s -o of the archive URL, then sha512sum of the downloaded file; `curl_s` and
  // `sha512sum_s` get the two halves.
  double anchor(double& curl_s, double& sha512sum_s) {
    const std::string file = root + "/anchor.zip";
    const auto start = Clock::now();
    const int fetched = run({"curl", "-s", "-o", file, server->base_url() + release.app_zip_url},
                            "/dev/null");
    curl_s = seconds_since(start);
    const int summed = run({"sha512sum", file}, root + "/anchor.sum");
    const double elapsed = seconds_since(start);
    sha512sum_s = elapsed - curl_s;
    if (fetched != 0 || summed != 0 || fs::file_size(file) != archive_bytes) std::abort();
    fs::remove(file);
    return elapsed;
  }

  std::string root;
  devservice::Release release;
  std::uint64_t archive_bytes = 0;
  std::unique_ptr<devservice::testing::ReleaseServer> server;
  std::shared_ptr<const zarnit::Zarnit> zarnit;
};

void BM_StageReleaseBesideCurlAndSha512(benchmark::State& state) {
  ReleaseSetup setup(static_cast<std::uint64_t>(state.range(0)));
  std::vector<double> pipeline, anchor, curl, sha512sum, download, verify, extract, move;
  std::int64_t peak_growth = 0;
  for (auto _ : state) {
    double curl_s = 0;
    double sha512sum_s = 0;
    anchor.push_back(setup.anchor(curl_s, sha512sum_s));
    curl.push_back(curl_s);
    sha512sum.push_back(sha512sum_s);
    Parts parts;
    std::int64_t growth = 0;
    const double elapsed = setup.stage(parts, growth);
    state.SetIterationTime(elapsed);
    pipeline.push_back(elapsed);
    download.push_back(parts.download);
    verify.push_back(parts.verify);
    extract.push_back(parts.extract);
    move.push_back(parts.move);
    peak_growth = std::max(peak_growth, growth);
  }
  state.counters["archive_MB"] = static_cast<double>(setup.archive_bytes) / 1e6;
  state.counters["pipeline_s"] = median(pipeline);
  state.counters["anchor_s"] = median(anchor);
  state.counters["ratio"] = median(pipeline) / median(anchor);
  state.counters["curl_s"] = median(curl);
  state.counters["sha512sum_s"] = median(sha512sum);
  state.counters["download_s"] = median(download);
  state.counters["verify_s"] = median(verify);
  state.counters["extract_s"] = median(extract);
  state.counters["move_s"] = median(move);
  state.counters["peak_anon_growth_MiB"] = static_cast<double>(peak_growth) / 1024.0;
}
BENCHMARK(BM_StageReleaseBesideCurlAndSha512)
    ->Arg(20)
    ->Arg(200)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
