// Start-up against a desktop notes program of the same kind, both started the same way under
// one Xvfb server made for the run:
//   - time from exec to the first window mapped: `xwininfo -name <title>` polled until it
//     reports the window viewable (the same method for both programs);
//   - resident memory (VmRSS) after the first window has been mapped and the program has then
//     been idle for 3 s.
// The anchor is gnote (Debian's package, installed by hand for measuring); its benchmarks are
// skipped when it is not installed. Each program keeps one fresh home folder for the run, and
// a first start that is not measured makes both warm. Both share one session bus, as in a
// desktop session. Velmorant starts without a session: its first window is the entry window.
//
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=N and compare
// the medians.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Program {
  std::string path;
  std::string title;  // of its first window
};

std::optional<Program> programNamed(const std::string& name) {
  if (name == "velmorant") return Program{VELMORANT_EXE, "Velmorant - Login"};
  for (const char* path : {"/usr/bin/gnote", "/usr/games/gnote"}) {
    if (fs::exists(path)) return Program{path, "Gnote"};
  }
  return std::nullopt;
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : set) env[name] = value;
  env.erase("WAYLAND_DISPLAY");
  env.erase("QT_QPA_PLATFORM");
  env.erase("VELMORANT_RESET_STATE");
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The Xvfb server of the run, started at the first use and stopped at exit.
class XServer {
 public:
  static XServer& instance() {
    static XServer server;
    return server;
  }
  const std::string& display() const { return m_display; }
  // The session bus both programs share, as a desktop session has one.
  const std::string& busAddress() const { return m_busAddress; }
  bool ok() const { return m_pid > 0 && m_busPid > 0; }
  ~XServer() {
    stop(m_busPid);
    stop(m_pid);
    std::error_code ignored;
    fs::remove(m_busPath, ignored);
  }

 private:
  XServer() {
    for (int n = 90; n < 200; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      m_display = ":" + std::to_string(n);
      m_pid = spawn({"/usr/bin/Xvfb", m_display, "-screen", "0", "1920x1080x24", "-nolisten",
                     "tcp"},
                    {});
      break;
    }
    // Ready once its socket exists (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_pid > 0 && !fs::exists("/tmp/.X11-unix/X" + m_display.substr(1)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    m_busPath = (fs::temp_directory_path() / ("startup-bench-bus-" + std::to_string(::getpid())))
                    .string();
    m_busAddress = "unix:path=" + m_busPath;
    m_busPid = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + m_busAddress},
                     {});
    const auto busDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_busPid > 0 && !fs::exists(m_busPath) &&
           std::chrono::steady_clock::now() < busDeadline) {
      std::this_thread::yield();
    }
  }
  std::string m_display;
  pid_t m_pid = -1;
  std::string m_busPath;
  std::string m_busAddress;
  pid_t m_busPid = -1;
};

bool mapped(const std::string& display, const std::string& title) {
  const std::string command =
      "DISPLAY=" + display + " xwininfo -name '" + title + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out.find("Map State: IsViewable") != std::string::npos;
}

long rssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Starts the program in its home folder and waits until its first window is mapped; the
// process id and the time it took, or -1 when it did not map within 60 s.
std::pair<pid_t, double> startToWindow(const Program& program, const std::string& home) {
  XServer& x = XServer::instance();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn({program.path},
                          {{"DISPLAY", x.display()},
                           {"DBUS_SESSION_BUS_ADDRESS", x.busAddress()},
                           {"HOME", home},
                           {"XDG_CONFIG_HOME", home + "/config"},
                           {"XDG_DATA_HOME", home + "/data"},
                           {"XDG_CACHE_HOME", home + "/cache"}});
  if (pid <= 0) return {-1, 0};
  const auto deadline = start + std::chrono::seconds(60);
  while (!mapped(x.display(), program.title)) {
    if (std::chrono::steady_clock::now() > deadline) {
      stop(pid);
      return {-1, 0};
    }
  }
  return {pid, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

std::string homeFor(const std::string& name) {
  static std::map<std::string, std::string> homes;
  auto& home = homes[name];
  if (home.empty()) {
    std::string pattern = (fs::temp_directory_path() / ("startup-bench-" + name + "-XXXXXX"));
    home = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  return home;
}

void prepare(benchmark::State& state, const std::string& name, std::optional<Program>& program,
             std::string& home) {
  program = programNamed(name);
  if (!program) {
    state.SkipWithError("not installed");
    return;
  }
  if (!XServer::instance().ok()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  static std::map<std::string, bool> warmed;
  home = homeFor(name);
  if (!warmed[name]) {
    warmed[name] = true;
    stop(startToWindow(*program, home).first);
  }
}

void BM_ExecToFirstWindow(benchmark::State& state, std::string name) {
  std::optional<Program> program;
  std::string home;
  prepare(state, name, program, home);
  if (!program) return;
  for (auto _ : state) {
    const auto [pid, seconds] = startToWindow(*program, home);
    stop(pid);
    if (pid <= 0) {
      state.SkipWithError("no window within 60 s");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK_CAPTURE(BM_ExecToFirstWindow, velmorant, std::string("velmorant"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_ExecToFirstWindow, gnote, std::string("gnote"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ResidentAfterIdle(benchmark::State& state, std::string name) {
  std::optional<Program> program;
  std::string home;
  prepare(state, name, program, home);
  if (!program) return;
  long rss = 0;
  for (auto _ : state) {
    const auto [pid, seconds] = startToWindow(*program, home);
    if (pid <= 0) {
      state.SkipWithError("no window within 60 s");
      return;
    }
    // What the measure asks for: the program idle for 3 s after its window is up.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    rss = rssKb(pid);
    stop(pid);
    state.SetIterationTime(seconds);
  }
  state.counters["rss_mb"] = static_cast<double>(rss) / 1024.0;
}
BENCHMARK_CAPTURE(BM_ResidentAfterIdle, velmorant, std::string("velmorant"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ResidentAfterIdle, gnote, std::string("gnote"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
