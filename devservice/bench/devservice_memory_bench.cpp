// Resident memory of the local service's process (the executable, as scripts/run starts it)
// over requests that it must not keep:
// - refused note bodies: PUTs of a body one byte over the note limit, each read whole and
//   answered 413. Reports the service's resident set (from /proc/<pid>/status) before the first
//   body, after the first 100 and after the last (counters rss_before_MiB, rss_100_MiB and
//   rss_after_MiB): a service that keeps what it was sent grows by the bodies' size; one that
//   does not levels off once each of its worker threads' allocator has held a few bodies, and
//   stays flat from there.
// - note requests: small PUTs and GETs of one note, answered 200, with the same counters after
//   the first 10,000 (rss_10000_MiB) in place of the first 100: a service that keeps a record
//   of each request grows with their number; one that does not stays flat after the first ones.
// A measurement, not a test; run it on a build without sanitizers (their allocators keep freed
// memory).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "devservice/notes.h"

extern char** environ;

namespace {

// The executable on a free port, its standard output read for its listening line and its
// standard error (one line per request) sent to /dev/null. Killed in the destructor.
class ServiceProcess {
 public:
  ServiceProcess() {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string exe = DEVSERVICE_EXE;
    std::string port_flag = "--port";
    std::string any = "0";
    char* argv[] = {exe.data(), port_flag.data(), any.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 30'000) == 1 &&
           read(out[0], &c, 1) == 1) {
      line += c;
    }
    close(out[0]);
    const auto colon = line.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
  }
  ~ServiceProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  int port() const { return port_; }
  // VmRSS in MiB, or -1.
  double resident_mib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
      if (key == "VmRSS:") {
        double kib = 0;
        status >> kib;
        return kib / 1024;
      }
      status.ignore(1 << 12, '\n');
    }
    return -1;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

void BM_RefusedNoteBodies(benchmark::State& state) {
  ServiceProcess service;
  if (service.port() <= 0) {
    state.SkipWithError("the service did not start");
    return;
  }
  httplib::Client client("127.0.0.1", service.port());
  client.set_read_timeout(60);
  client.set_write_timeout(60);
  const httplib::Headers headers{{"Authorization", "Bearer " + std::string(43, 'T')}};
  const std::string body(devservice::kDefaultNoteBodyLimit + 1, 'x');
  const std::string path(devservice::kNotesPath);
  const double before = service.resident_mib();
  double after_100 = -1;
  std::int64_t sent = 0;
  for (auto _ : state) {
    auto answer = client.Put(path, headers, body, "application/json");
    if (!answer || answer->status != 413) {
      state.SkipWithError("a body was not refused with 413");
      break;
    }
    if (++sent == 100) {
      state.PauseTiming();
      after_100 = service.resident_mib();
      state.ResumeTiming();
    }
  }
  const double after = service.resident_mib();
  state.counters["rss_before_MiB"] = before;
  state.counters["rss_100_MiB"] = after_100;
  state.counters["rss_after_MiB"] = after;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_RefusedNoteBodies)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_NoteRequests(benchmark::State& state) {
  ServiceProcess service;
  if (service.port() <= 0) {
    state.SkipWithError("the service did not start");
    return;
  }
  httplib::Client client("127.0.0.1", service.port());
  client.set_read_timeout(60);
  const httplib::Headers headers{{"Authorization", "Bearer " + std::string(43, 'T')}};
  const std::string body = R"({"content":"a short note","base_version":0})";
  const std::string path(devservice::kNotesPath);
  const double before = service.resident_mib();
  double after_10000 = -1;
  std::int64_t sent = 0;
  for (auto _ : state) {
    auto answer = sent % 2 == 0 ? client.Put(path, headers, body, "application/json")
                                : client.Get(path, headers);
    if (!answer || answer->status != 200) {
      state.SkipWithError("a note request was not answered 200");
      break;
    }
    if (++sent == 10'000) {
      state.PauseTiming();
      after_10000 = service.resident_mib();
      state.ResumeTiming();
    }
  }
  const double after = service.resident_mib();
  state.counters["rss_before_MiB"] = before;
  state.counters["rss_10000_MiB"] = after_10000;
  state.counters["rss_after_MiB"] = after;
}
BENCHMARK(BM_NoteRequests)->Iterations(250'000)->Unit(benchmark::kMicrosecond);

}  // namespace
