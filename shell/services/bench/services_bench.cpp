// Benchmarks of the Qt-free services, each beside its anchor in the same run:
// - HTTP: sequential small GETs over keep-alive and 1 MB PUT / GET through http_request,
//   against curl_easy_perform on one reused easy handle to the same loopback server; the
//   http_request call itself with 100 transfers in flight.
// - download_file of 200 MB against the `curl -s -o` command.
// - kv_get / durable kv_set of 1 KB against prepared statements through SQLite's C API on a
//   file with the same settings.
// - spawn_and_wait of /bin/true against bare posix_spawn + waitpid; wait_for_pid_exit's
//   latency after a process's exit against a bare pidfd and poll; fs_copy_dir of a 3,000-file, 200 MB tree against `cp -a`.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "shell/services/kv_store_callback_impl.h"
#include "shell/services/testing/loopback_server.h"
#include "shell/services/testing/temp_folder.h"
#include "shell/services/updater_callback_impl.h"
#include "shell/services/url_session_http_callback.h"

extern char** environ;

namespace shell {
namespace {

using testing::LoopbackHttpServer;
using testing::TempFolder;

// One loopback server for the HTTP benchmarks: /small (16 bytes), /mb (1 MB), PUT /mb.
// It measures the client, so the server is kept out of the way:
// - TCP_NODELAY, as production servers set it. cpp-httplib sends a response's head and body
//   in two writes; with Nagle's algorithm the second waits for the client's delayed ACK, a
//   40 ms stall that comes and goes with the request's size and Content-Type, not with the
//   client's work.
// - Answers of a type it does not compress: both clients advertise the same Accept-Encoding,
//   and a per-answer brotli encoder would cost the server more than the whole exchange.
// - No request log: keeping every 1 MB body would cost more than answering.
LoopbackHttpServer& httpServer() {
  static auto* server = [] {
    auto* s = new LoopbackHttpServer();
    s->server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("0123456789abcdef", "application/octet-stream");
    });
    static const std::string mb(1 << 20, 'm');
    s->server().Get("/mb", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(mb, "application/octet-stream");
    });
    s->server().Put("/mb", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "application/octet-stream");
    });
    s->server().set_keep_alive_max_count(1'000'000);
    s->server().set_tcp_nodelay(true);
    s->recordRequests(false);
    s->start();
    return s;
  }();
  return *server;
}

// The anchor's handle sends the request http_request sends: the same Accept-Encoding and
// User-Agent, no Expect, Content-Type or Accept. The returned list must outlive the transfers.
curl_slist* sameRequestAsTheService(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, HttpLimits{}.userAgent.c_str());
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  headers = curl_slist_append(headers, "Content-Type:");
  headers = curl_slist_append(headers, "Accept:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  return headers;
}

// Waits for one completion at a time.
class Waiter {
 public:
  core::HttpCompletion completion() {
    return core::HttpCompletion([this](core::HttpCallbackResponse r) {
      std::lock_guard lock(m_mutex);
      m_status = r.status;
      m_done = true;
      m_cv.notify_one();
    });
  }
  int wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_done; });
    m_done = false;
    return m_status;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  int m_status = 0;
};

void BM_HttpRequestSequentialSmallGet(benchmark::State& state) {
  auto& server = httpServer();
  URLSessionHttpCallback http;
  Waiter waiter;
  const std::string url = server.url("/small");
  for (auto _ : state) {
    http.http_request("GET", url, {}, {}, waiter.completion());
    if (waiter.wait() != 200) state.SkipWithError("bad status");
  }
}
BENCHMARK(BM_HttpRequestSequentialSmallGet)->Iterations(1000)->UseRealTime();

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct Upload {
  const char* data;
  std::size_t left;
};

void BM_AnchorCurlReusedHandleSmallGet(benchmark::State& state) {
  auto& server = httpServer();
  CURL* easy = curl_easy_init();
  const std::string url = server.url("/small");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_slist* headers = sameRequestAsTheService(easy);
  for (auto _ : state) {
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("perform failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_AnchorCurlReusedHandleSmallGet)->Iterations(1000)->UseRealTime();

void BM_HttpRequestMegabyte(benchmark::State& state) {
  auto& server = httpServer();
  URLSessionHttpCallback http;
  Waiter waiter;
  const bool put = state.range(0) == 1;
  const std::string url = server.url("/mb");
  for (auto _ : state) {
    // The core moves its body into the call; making it is not the service's work.
    state.PauseTiming();
    core::Bytes body(put ? (1 << 20) : 0, 'p');
    state.ResumeTiming();
    http.http_request(put ? "PUT" : "GET", url, {}, std::move(body), waiter.completion());
    if (waiter.wait() != 200) state.SkipWithError("bad status");
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_HttpRequestMegabyte)->Arg(0)->Arg(1)->ArgName("put")->UseRealTime();

void BM_AnchorCurlReusedHandleMegabyte(benchmark::State& state) {
  auto& server = httpServer();
  const bool put = state.range(0) == 1;
  const std::string body(1 << 20, 'p');
  const std::string url = server.url("/mb");
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_slist* headers = sameRequestAsTheService(easy);
  if (put) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  for (auto _ : state) {
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("perform failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_AnchorCurlReusedHandleMegabyte)->Arg(0)->Arg(1)->ArgName("put")->UseRealTime();

// The call alone, while about 100 transfers are in flight (the server holds each answer).
void BM_HttpRequestCallWithHundredInFlight(benchmark::State& state) {
  auto& server = httpServer();
  URLSessionHttpCallback http;
  std::atomic<int> finished{0};
  const std::string url = server.url("/mb");
  int issued = 0;
  for (auto _ : state) {
    http.http_request("GET", url, {}, {},
                      core::HttpCompletion([&finished](core::HttpCallbackResponse) { ++finished; }));
    ++issued;
    state.PauseTiming();
    while (issued - finished.load() > 100) std::this_thread::yield();
    state.ResumeTiming();
  }
  while (finished.load() < issued) std::this_thread::yield();
}
BENCHMARK(BM_HttpRequestCallWithHundredInFlight)->Iterations(2000);

// 200 MB from loopback, through download_file and through the curl command.
struct BigFile {
  LoopbackHttpServer server;
  TempFolder dir;
  BigFile() {
    const std::string file = dir.path() + "/big.bin";
    {
      std::ofstream out(file, std::ios::binary);
      const std::string block(1 << 20, 'z');
      for (int i = 0; i < 200; ++i) out << block;
    }
    server.server().set_mount_point("/files", dir.path());
    server.start();
  }
};

BigFile& bigFile() {
  static auto* big = new BigFile();
  return *big;
}

void BM_DownloadFile200MB(benchmark::State& state) {
  auto& big = bigFile();
  TempFolder out;
  UpdaterCallbackImpl updater;
  for (auto _ : state) {
    if (!updater.download_file(big.server.url("/files/big.bin"), out.path() + "/big.bin")) {
      state.SkipWithError("download failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * 200ll * (1 << 20));
}
BENCHMARK(BM_DownloadFile200MB)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AnchorCurlCommand200MB(benchmark::State& state) {
  auto& big = bigFile();
  TempFolder out;
  const std::string command =
      "curl -s -o " + out.path() + "/big.bin " + big.server.url("/files/big.bin");
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * 200ll * (1 << 20));
}
BENCHMARK(BM_AnchorCurlCommand200MB)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- Key-value store ----

void BM_KvGet1KB(benchmark::State& state) {
  TempFolder dir;
  KvStoreCallbackImpl kv({dir.path() + "/defaults.sqlite3"});
  kv.kv_set("key", core::Bytes(1024, 7));
  std::optional<core::Bytes> value;
  for (auto _ : state) {
    kv.kv_get("key", value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_KvGet1KB);

void BM_KvSet1KBDurable(benchmark::State& state) {
  TempFolder dir;
  KvStoreCallbackImpl kv({dir.path() + "/defaults.sqlite3"});
  const core::Bytes value(1024, 7);
  for (auto _ : state) kv.kv_set("key", value);
}
BENCHMARK(BM_KvSet1KBDurable)->UseRealTime();

// The same file and settings through the C API.
struct RawStore {
  TempFolder dir;
  sqlite3* db = nullptr;
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* set = nullptr;
  RawStore() {
    sqlite3_open_v2((dir.path() + "/raw.sqlite3").c_str(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE kv(key TEXT "
                     "PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1", -1, &get, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(key, value) VALUES (?1, ?2)", -1, &set,
                       nullptr);
  }
  ~RawStore() {
    sqlite3_finalize(get);
    sqlite3_finalize(set);
    sqlite3_close(db);
  }
  void put(const std::string& value) {
    sqlite3_bind_text(set, 1, "key", 3, SQLITE_STATIC);
    sqlite3_bind_blob(set, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_step(set);
    sqlite3_reset(set);
  }
};

void BM_AnchorSqliteGet1KB(benchmark::State& state) {
  RawStore raw;
  raw.put(std::string(1024, 'v'));
  for (auto _ : state) {
    sqlite3_bind_text(raw.get, 1, "key", 3, SQLITE_STATIC);
    if (sqlite3_step(raw.get) == SQLITE_ROW) {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(raw.get, 0));
      core::Bytes value(data, data + sqlite3_column_bytes(raw.get, 0));
      benchmark::DoNotOptimize(value);
    }
    sqlite3_reset(raw.get);
  }
}
BENCHMARK(BM_AnchorSqliteGet1KB);

void BM_AnchorSqliteSet1KBDurable(benchmark::State& state) {
  RawStore raw;
  const std::string value(1024, 'v');
  for (auto _ : state) raw.put(value);
}
BENCHMARK(BM_AnchorSqliteSet1KBDurable)->UseRealTime();

// ---- Processes ----

void BM_SpawnAndWaitTrue(benchmark::State& state) {
  UpdaterCallbackImpl updater;
  for (auto _ : state) {
    if (updater.spawn_and_wait("/bin/true", {}, 10'000) != 0) state.SkipWithError("failed");
  }
}
BENCHMARK(BM_SpawnAndWaitTrue)->UseRealTime();

void BM_AnchorPosixSpawnWaitpid(benchmark::State& state) {
  char path[] = "/bin/true";
  char* argv[] = {path, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_AnchorPosixSpawnWaitpid)->UseRealTime();

// From a process's exit to the return of `wait`. The process is a small exec'ed helper that
// writes CLOCK_MONOTONIC (steady_clock here, shared by all processes) as its last act before
// _exit, so the figure leaves out waking it. Reported as the mean (the time) and as the median
// and 90th percentile over the iterations.
template <class Wait>
void measureExitLatency(benchmark::State& state, Wait wait) {
  std::vector<double> latencies;
  char path[] = EXIT_STAMP_HELPER;
  char* argv[] = {path, nullptr};
  for (auto _ : state) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) return state.SkipWithError("spawn");
    std::int64_t returnedAt = 0;
    std::thread waiter([&] {
      wait(pid);
      returnedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    });
    close(in[1]);  // the helper's end of input: it stamps and exits
    waiter.join();
    std::int64_t exitedAt = 0;
    if (read(out[0], &exitedAt, sizeof exitedAt) != sizeof exitedAt) {
      return state.SkipWithError("no stamp");
    }
    close(out[0]);
    waitpid(pid, nullptr, 0);
    const double seconds = static_cast<double>(returnedAt - exitedAt) / 1e9;
    latencies.push_back(seconds);
    state.SetIterationTime(seconds > 0 ? seconds : 0);
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
    state.counters["p90_us"] = latencies[latencies.size() * 9 / 10] * 1e6;
  }
}

void BM_WaitForPidExitLatency(benchmark::State& state) {
  UpdaterCallbackImpl updater;
  measureExitLatency(state, [&](pid_t pid) {
    updater.wait_for_pid_exit(static_cast<std::uint32_t>(pid));
  });
}
BENCHMARK(BM_WaitForPidExitLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// The floor: the kernel's own wake-up on exit, a bare pidfd and poll.
void BM_AnchorPidfdPollLatency(benchmark::State& state) {
  measureExitLatency(state, [](pid_t pid) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return;
    pollfd p{pidfd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0) {
    }
    close(pidfd);
  });
}
BENCHMARK(BM_AnchorPidfdPollLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// ---- Copying a tree ----

struct Tree {
  TempFolder dir;
  std::string root;
  Tree() {
    root = dir.path() + "/tree";
    const std::string small(200 * 1024 / 3, 's');  // about 200 MB over 3,000 files
    for (int d = 0; d < 30; ++d) {
      const std::string folder = root + "/d" + std::to_string(d);
      std::filesystem::create_directories(folder);
      for (int f = 0; f < 100; ++f) {
        std::ofstream(folder + "/f" + std::to_string(f), std::ios::binary) << small << small << small;
      }
    }
  }
};

void BM_FsCopyDirTree(benchmark::State& state) {
  Tree tree;
  UpdaterCallbackImpl updater;
  const std::string copy = tree.dir.path() + "/copy";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(copy);
    state.ResumeTiming();
    if (!updater.fs_copy_dir(tree.root, copy)) state.SkipWithError("copy");
  }
}
BENCHMARK(BM_FsCopyDirTree)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AnchorCpATree(benchmark::State& state) {
  Tree tree;
  const std::string copy = tree.dir.path() + "/copy";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(copy);
    state.ResumeTiming();
    if (std::system(("cp -a " + tree.root + " " + copy).c_str()) != 0) state.SkipWithError("cp");
  }
}
BENCHMARK(BM_AnchorCpATree)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace shell
