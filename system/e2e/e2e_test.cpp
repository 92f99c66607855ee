// End to end: the real application's bundles, started as processes, update themselves from
// the release endpoints of the local service on loopback. The build makes two bundles with a
// test key built in (0.1.0.37 installed, 0.1.0.38 the release); the release is packed and
// signed by velmorant_make_release as part of the build.
//
// Each case runs in a fresh temporary root that holds HOME, TMPDIR, every XDG folder and the
// installed bundle; every process gets an explicit environment and appends its output to one
// file, whose event lines the assertions read. The test is the child subreaper of everything
// it starts (the hand-off, residue and relaunched processes come back to it), reaps each child
// at once (an unreaped application would stay a zombie the hand-off waits on), and at the end
// kills only its own descendants whose executable lies under the root.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devservice/make_release.h"
#include "devservice/testing/release_keys.h"
#include "devservice/testing/release_server.h"
#include "shell/services/kv_store_callback_impl.h"
#include "shell/services/testing/tree_snapshot.h"
#include "updater/locations.h"
#include "updater/state_record.h"
#include "updater/testing/home_spellings.h"

extern char** environ;

namespace updater {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using shell::testing::snapshotTree;
using shell::testing::TreeSnapshot;

// The bound of any one step (a start, a staging, a hand-off) on a loaded machine under the
// sanitizers.
constexpr std::chrono::seconds kStepBound{120};

std::string ev(const std::string& rest) { return "[updater] event=updater." + rest; }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// ---- Processes ----

// Reaps every child of the test process the moment it ends and keeps its status. It makes the
// test process a child subreaper, so orphans of its descendants come back here too. Lives
// until the process ends (its thread may be blocked in waitpid).
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* reaper = new Reaper();
    return *reaper;
  }

  // Starts `argv` with exactly `env`, standard output and error appended to `out_fd`.
  pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              int out_fd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    std::lock_guard lock(mutex_);
    ++generation_;
    changed_.notify_all();
    return pid;
  }

  // The wait status of `pid` once it has ended and been reaped.
  std::optional<int> status_of(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto it = exited_.find(pid);
    if (it == exited_.end()) return std::nullopt;
    return it->second;
  }

  // Waits until `done()` holds or `deadline` passes, looking again at every reaped child and
  // at least every 20 ms (the processes write files and serve requests as they go).
  bool wait_until(const std::function<bool()>& done, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
      lock.unlock();
      const bool ok = done();
      lock.lock();
      if (ok) return true;
      if (Clock::now() >= deadline) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

 private:
  Reaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    std::thread([this] { run(); }).detach();
  }

  void run() {
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::lock_guard lock(mutex_);
        seen = generation_;
      }
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, 0);
      if (pid > 0) {
        std::lock_guard lock(mutex_);
        exited_[pid] = status;
        changed_.notify_all();
        continue;
      }
      if (errno == EINTR) continue;
      // No child at all, so no descendant either: nothing comes back before the next start.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return generation_ != seen; });
    }
  }

  std::mutex mutex_;  // guards generation_ and exited_
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;  // counts starts
  std::map<pid_t, int> exited_;
};

struct Process {
  pid_t pid = 0;
  std::string exe;
  std::vector<std::string> args;  // after the program name
};

std::optional<pid_t> parent_of(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t ppid = 0;
  if (!(rest >> state >> ppid)) return std::nullopt;
  return ppid;
}

// Whether `pid` runs below the test. A parent may end (and be reaped at once) while the chain
// is walked: its children then are the test's already, but the parent number read before is
// gone. A walk that meets a parent that is gone starts again from `pid` (whose own end answers
// no), so a process that lives throughout is never missed.
bool descends_from_us(pid_t pid) {
  for (int walk = 0; walk < 64; ++walk) {
    pid_t at = pid;
    bool parent_gone = false;
    for (int depth = 0; depth < 64 && at > 1; ++depth) {
      const auto parent = parent_of(at);
      if (!parent) {
        parent_gone = at != pid;
        break;
      }
      if (*parent == ::getpid()) return true;
      at = *parent;
    }
    if (!parent_gone) return false;
  }
  return false;
}

// The live descendants of the test whose executable lies under `root` (zombies have none).
std::vector<Process> processes_under(const std::string& root) {
  std::vector<Process> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + name + "/exe", ec);
    if (ec || !exe.string().starts_with(root + "/") || !descends_from_us(pid)) continue;
    Process p{pid, exe.string(), {}};
    const std::string cmdline = read_text("/proc/" + name + "/cmdline");
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < cmdline.size()) {
      const std::size_t end = cmdline.find('\0', at);
      parts.push_back(cmdline.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // Every process the test starts has a program name: none means it ended while being read
    // (a boot-mode process would otherwise pass for a normal start).
    if (parts.empty()) continue;
    p.args.assign(parts.begin() + 1, parts.end());
    out.push_back(std::move(p));
  }
  ::closedir(proc);
  return out;
}

// ---- What every case shares: the release the build packed and signed ----

struct RunFiles {
  std::string archive;       // the signed release archive
  std::string archive_name;  // its file name in a release folder
  std::string signature;     // the release's signature (URL-safe Base64)
  TreeSnapshot release;      // the 0.1.0.38 bundle as built
};

std::string make_temp_dir(const std::string& prefix) {
  std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
  return fs::canonical(templ).string();
}

RunFiles* make_run_files() {
  auto* files = new RunFiles();
  for (const auto& entry : fs::directory_iterator(E2E_RELEASE_DIR)) {
    if (entry.path().extension() == ".zip") files->archive = entry.path().string();
  }
  files->archive_name = fs::path(files->archive).filename().string();
  const std::string latest = read_text(std::string(E2E_RELEASE_DIR) + "/latest.json");
  const std::string key = "\"signature_b64\":\"";
  const auto at = latest.find(key);
  if (at != std::string::npos) {
    const auto start = at + key.size();
    files->signature = latest.substr(start, latest.find('"', start) - start);
  }
  files->release = snapshotTree(E2E_RELEASE_BUNDLE).value_or(TreeSnapshot{});
  return files;
}

const RunFiles& run_files() {
  static const RunFiles* files = make_run_files();
  return *files;
}

// ---- One case: a fresh root with the installed bundle and the service ----

class Install {
 public:
  // `spell_home`, when given, writes the home folder's path as the user's HOME holds it (it
  // may make a link for that), and the XDG data and cache homes are left unset, so the update
  // folders are found through HOME.
  explicit Install(const std::function<std::string(const std::string& home)>& spell_home = nullptr)
      : root_(make_temp_dir("velmorant-e2e")) {
    for (const char* dir : {"home", "tmp", "xdg/config", "xdg/data", "xdg/cache", "xdg/state",
                            "xdg/runtime", "release", "Applications"}) {
      fs::create_directories(root_ + "/" + dir);
    }
    fs::permissions(root_ + "/xdg/runtime", fs::perms::owner_all);
    fs::copy(E2E_INSTALLED_BUNDLE, installed(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    baseline_ = snapshotTree(installed()).value_or(TreeSnapshot{});
    const RunFiles& run = run_files();
    // A link where the build tree and the temporary folder share a file system, else a copy.
    std::error_code linked;
    fs::create_hard_link(run.archive, root_ + "/release/" + run.archive_name, linked);
    if (linked) fs::copy_file(run.archive, root_ + "/release/" + run.archive_name);
    publish("0.1.0.38", run.signature);
    server_ = std::make_unique<devservice::testing::ReleaseServer>(fs::path(root_) / "release");
    log_fd_ = ::open(log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

    const std::string home = spell_home ? spell_home(root_ + "/home") : root_ + "/home";
    env_.location.home = home;
    if (!spell_home) {
      env_.location.data_home = root_ + "/xdg/data";
      env_.location.cache_home = root_ + "/xdg/cache";
    }
    env_.location.temp_dir = root_ + "/tmp";
    env_.location.executable = executable();
    env_.vars = {
        "HOME=" + home,
        "TMPDIR=" + root_ + "/tmp",
        "XDG_CONFIG_HOME=" + root_ + "/xdg/config",
        "XDG_STATE_HOME=" + root_ + "/xdg/state",
        "XDG_RUNTIME_DIR=" + root_ + "/xdg/runtime",
        "QT_QPA_PLATFORM=offscreen",
        "PATH=/usr/bin:/bin",
        "VELMORANT_TEST_SERVICE_URL=" + server_->base_url(),
    };
    if (!spell_home) {
      env_.vars.push_back("XDG_DATA_HOME=" + root_ + "/xdg/data");
      env_.vars.push_back("XDG_CACHE_HOME=" + root_ + "/xdg/cache");
    }
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env_.vars.push_back(std::string(name) + "=" + value);
    }
    // Everything the case touches lies under its root (CI runs as root).
    for (const std::string& path : {installed(), staged(), archive(), log_path()}) {
      EXPECT_TRUE(under_root(path)) << path;
    }
  }

  ~Install() {
    end_all();
    if (log_fd_ >= 0) ::close(log_fd_);
    std::error_code ec;
    if (under_root(root_ + "/home")) fs::remove_all(root_, ec);
  }

  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

  // ---- Paths ----
  std::string installed() const { return root_ + "/Applications/Velmorant.app"; }
  std::string executable() const { return installed() + "/Contents/MacOS/Velmorant"; }
  std::string staged() const { return staged_bundle_path(env_.location); }
  std::string archive() const { return download_path(env_.location, "0.1.0.38"); }
  std::string log_path() const { return root_ + "/output.log"; }
  const std::string& root() const { return root_; }
  bool under_root(const std::string& path) const { return path.starts_with(root_ + "/"); }

  const TreeSnapshot& baseline() const { return baseline_; }
  std::optional<TreeSnapshot> installed_tree() const { return snapshotTree(installed()); }
  // The installed bundle's version file: cheap enough to look at while waiting (it changes
  // only when a whole tree is swapped in).
  std::string installed_version() const {
    return read_text(installed() + "/Contents/Resources/version");
  }

  // ---- The service ----
  devservice::Releases& releases() { return server_->releases(); }
  // Writes the release folder's latest.json.
  void publish(const std::string& version, const std::string& signature) {
    write_text(root_ + "/release/latest.json",
               "{\"version\":\"" + version + "\",\"app_zip_url\":\"/macos/artifact/" +
                   run_files().archive_name + "\",\"signature_b64\":\"" + signature + "\"}");
  }

  // ---- Processes ----
  // What every start runs the executable through (its first element an absolute path), when
  // not empty: a command that ends by executing the rest of its arguments.
  std::vector<std::string> launcher;
  // Starts the installed application with `args`; `crash_at` names a crash point for it and
  // every process it starts.
  pid_t start(std::vector<std::string> args = {}, const std::string& crash_at = "") {
    std::vector<std::string> argv = launcher;
    argv.push_back(executable());
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = env_.vars;
    if (!crash_at.empty()) env.push_back("VELMORANT_TEST_CRASH_AT=" + crash_at);
    const pid_t pid = Reaper::instance().spawn(argv, env, log_fd_);
    EXPECT_GT(pid, 0);
    return pid;
  }
  bool exited(pid_t pid) const { return Reaper::instance().status_of(pid).has_value(); }
  std::optional<int> status_of(pid_t pid) const { return Reaper::instance().status_of(pid); }
  bool wait_for(const std::function<bool()>& done) const {
    return Reaper::instance().wait_until(done, Clock::now() + kStepBound);
  }
  // Ends a process of ours under the root and waits until it has been reaped.
  void end(pid_t pid) {
    if (pid <= 0 || exited(pid)) return;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && under_root(exe.string())) ::kill(pid, SIGKILL);
    EXPECT_TRUE(wait_for([&] { return exited(pid); })) << "process " << pid << " did not end";
  }
  // Ends every descendant running from under the root, until none is left.
  void end_all() {
    for (int round = 0; round < 20; ++round) {
      const auto left = processes_under(root_);
      if (left.empty()) return;
      for (const auto& p : left) ::kill(p.pid, SIGKILL);
      Reaper::instance().wait_until([&] { return processes_under(root_).size() < left.size(); },
                                    Clock::now() + std::chrono::seconds(10));
    }
  }
  // The running applications in normal mode (no arguments).
  std::vector<Process> running_apps() const {
    std::vector<Process> out;
    for (auto& p : processes_under(root_)) {
      if (p.args.empty()) out.push_back(std::move(p));
    }
    return out;
  }
  // True when no hand-off, residue or probe process runs.
  bool no_boot_mode_running() const {
    for (const auto& p : processes_under(root_)) {
      if (!p.args.empty()) return false;
    }
    return true;
  }
  bool running_installed_app() const {
    for (const auto& p : running_apps()) {
      if (p.exe == executable()) return true;
    }
    return false;
  }
  // Runs the installed executable's health probe to its end: its wait status.
  std::optional<int> health_status() {
    const pid_t pid = start({"--health"});
    if (!wait_for([&] { return exited(pid); })) return std::nullopt;
    return status_of(pid);
  }

  // ---- What happened ----
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    std::istringstream in(read_text(log_path()));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("[updater] event=")) out.push_back(line);
    }
    return out;
  }
  std::size_t count(const std::string& event_prefix) const {
    std::size_t n = 0;
    for (const auto& line : events()) n += line.starts_with(event_prefix) ? 1 : 0;
    return n;
  }
  std::optional<UpdateState> state() const {
    shell::KvStoreCallbackImpl store(
        shell::KvStoreOptions{root_ + "/xdg/config/velmorant/defaults.sqlite3"});
    std::optional<core::Bytes> value;
    if (!store.kv_get(kStateKey, value) || !value) return std::nullopt;
    auto decoded = decode_state(std::string(value->begin(), value->end()));
    if (!decoded.ok()) return std::nullopt;
    return decoded.value();
  }
  std::string output() const { return read_text(log_path()); }

  // Starts the application and ends it once it has staged the release.
  void stage_release() {
    const std::size_t before = count(ev("staged "));
    const pid_t pid = start();
    ASSERT_TRUE(wait_for([&] { return count(ev("staged ")) > before || exited(pid); }))
        << output();
    ASSERT_EQ(count(ev("staged ")), before + 1) << output();
    end(pid);
  }

 private:
  struct Env {
    Environment location;
    std::vector<std::string> vars;
  };

  std::string root_;
  TreeSnapshot baseline_;
  std::unique_ptr<devservice::testing::ReleaseServer> server_;
  int log_fd_ = -1;
  Env env_;
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// ---- The cases ----

TEST(UpdaterEndToEnd, AReleaseIsStagedThenHandedOverAndRuns) {
  Install install;
  ASSERT_FALSE(run_files().archive.empty());

  // Start 1 stages the release.
  install.stage_release();
  EXPECT_EQ(install.events(),
            (std::vector<std::string>{ev("observed_newer installed=0.1.0.37 advertised=0.1.0.38"),
                                      ev("download_complete version=0.1.0.38"),
                                      ev("staged version=0.1.0.38")}));
  EXPECT_EQ(read_text(install.archive()), read_text(run_files().archive));
  EXPECT_EQ(snapshotTree(install.staged()), run_files().release);
  auto state = install.state();
  ASSERT_TRUE(state && state->pending_relaunch);
  EXPECT_EQ(state->pending_relaunch->version.text(), "0.1.0.38");
  EXPECT_EQ(state->pending_relaunch->staging_path, install.staged());
  for (const std::string& dir :
       {install.root() + "/xdg/data/com.kestrune.velmorant.app.staging",
        install.root() + "/xdg/cache/com.kestrune.velmorant.app.staging",
        install.root() + "/xdg/cache/com.kestrune.velmorant.app.staging/updates"}) {
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
  EXPECT_FALSE(fs::exists(install.root() + "/home/Library"));
  EXPECT_EQ(install.installed_tree(), install.baseline());

  // Start 2 probes the staged build, hands over and exits; the hand-off swaps the bundle in,
  // the residue removes the staged one and starts the installed one.
  const std::uint64_t metadata_before = install.releases().metadata_requests();
  const pid_t second = install.start();
  ASSERT_TRUE(install.wait_for([&] { return install.exited(second); })) << install.output();
  const int status = *install.status_of(second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(install.count(ev("health_probe_pass version=0.1.0.38")), 1u);
  EXPECT_EQ(install.count(ev("handoff_complete version=0.1.0.38")), 1u);
  ASSERT_TRUE(install.wait_for([&] {
    return install.installed_version() == "0.1.0.38" && !fs::exists(install.staged()) &&
           install.running_installed_app() &&
           install.releases().metadata_requests() > metadata_before;
  })) << install.output();
  EXPECT_EQ(install.installed_tree(), run_files().release);
  state = install.state();
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->pending_relaunch);
  EXPECT_TRUE(state->unhealthy_versions.empty());
  EXPECT_EQ(install.releases().archives_served(), 1u);
  EXPECT_EQ(install.count(ev("download_complete")), 1u);
}

// The running hand-off knows its executable by the kernel's resolved path; the staged bundle
// is found through HOME as written. However HOME is spelled, the update is handed over and
// installed, and the relaunched build runs.
TEST(UpdaterEndToEnd, TheHandOffInstallsHoweverHomeIsSpelled) {
  for (const updater::testing::HomeSpelling& c : updater::testing::home_spellings()) {
    SCOPED_TRACE(c.name);
    Install install(c.spell);
    ASSERT_FALSE(run_files().archive.empty());
    install.stage_release();
    EXPECT_TRUE(fs::exists(install.root() + "/home/.local/share/com.kestrune.velmorant.app.staging/"
                           "staged/Velmorant.app"));
    EXPECT_TRUE(fs::exists(install.root() + "/home/.cache/com.kestrune.velmorant.app.staging/"
                           "updates/0.1.0.38/Velmorant.app.zip"));

    const pid_t second = install.start();
    ASSERT_TRUE(install.wait_for([&] { return install.exited(second); })) << install.output();
    EXPECT_EQ(install.count(ev("handoff_complete version=0.1.0.38")), 1u);
    ASSERT_TRUE(install.wait_for([&] {
      return install.installed_version() == "0.1.0.38" && !fs::exists(install.staged()) &&
             install.running_installed_app();
    })) << install.output();
    EXPECT_EQ(install.count(ev("replace_error")), 0u) << install.output();
    EXPECT_EQ(install.installed_tree(), run_files().release);
    const auto state = install.state();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->pending_relaunch);
  }
}

TEST(UpdaterEndToEnd, FailuresLeaveTheInstalledBuildAndStageNothing) {
  enum class Setup { other_key, cut_connection, short_body, installed_version, older_advertised,
                     version_mismatch };
  struct Case {
    const char* name;
    Setup setup;
    std::string last_event;  // the prefix of the last event line: the check's decision
    // The prefixes of lines of other checks that may come before or after the decision, left
    // out of "last".
    std::vector<std::string> aside;
  };
  const Case cases[] = {
      {"signed by another key", Setup::other_key,
       ev("refused version=0.1.0.38 reason=signature verification failed"), {}},
      {"connection cut mid-archive", Setup::cut_connection, ev("download_error error="), {}},
      {"short body", Setup::short_body, ev("refused version=0.1.0.38 reason="), {}},
      {"metadata names the installed version", Setup::installed_version,
       ev("not_newer installed=0.1.0.37 advertised=0.1.0.37"), {}},
      // Every response that names 0.1.0.39 (the metadata's own among them) starts another
      // check, which decides the same; the start-up probe's check of 0.1.0.36 may run too.
      {"metadata names an older version behind a newer advertised one",
       Setup::older_advertised, ev("not_newer installed=0.1.0.37 version=0.1.0.36"),
       {ev("observed_newer installed=0.1.0.37 advertised=0.1.0.39"),
        ev("not_newer installed=0.1.0.37 advertised=0.1.0.36")}},
      {"metadata claims another version than the archive's", Setup::version_mismatch,
       ev("stage_error error="), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    ASSERT_FALSE(run_files().archive.empty());
    std::uint64_t metadata_wanted = 1;
    switch (c.setup) {
      case Setup::other_key: {
        const auto other = devservice::testing::generate_pem_key_pair();
        const auto seed = devservice::read_private_key_seed(other.private_pem);
        ASSERT_TRUE(seed.ok());
        const auto signature = devservice::sign_file(run_files().archive, seed.value());
        ASSERT_TRUE(signature.ok());
        install.publish("0.1.0.38", signature.value());
        break;
      }
      case Setup::cut_connection:
        install.releases().push_fault({devservice::ReleaseFault::Kind::drop_after, 0, 1 << 20});
        break;
      case Setup::short_body:
        install.releases().push_fault({devservice::ReleaseFault::Kind::short_body, 0, 1 << 20});
        break;
      case Setup::installed_version:
        install.publish("0.1.0.37", run_files().signature);
        break;
      case Setup::older_advertised:
        install.publish("0.1.0.36", run_files().signature);
        install.releases().advertise("0.1.0.39");
        metadata_wanted = 2;  // the start-up probe's and the advertised version's check
        break;
      case Setup::version_mismatch:
        install.publish("0.1.0.40", run_files().signature);
        break;
    }
    // The application runs until its check has decided.
    const pid_t pid = install.start();
    ASSERT_TRUE(install.wait_for([&] {
      if (install.exited(pid)) return true;
      if (install.releases().metadata_requests() < metadata_wanted) return false;
      return install.count(c.last_event) > 0;
    })) << install.output();
    EXPECT_FALSE(install.exited(pid)) << install.output();
    install.end(pid);

    std::vector<std::string> events;
    for (const std::string& line : install.events()) {
      const bool aside = std::any_of(c.aside.begin(), c.aside.end(), [&](const std::string& p) {
        return line.starts_with(p);
      });
      if (!aside) events.push_back(line);
    }
    ASSERT_FALSE(events.empty()) << install.output();
    EXPECT_TRUE(events.back().starts_with(c.last_event)) << install.output();
    const bool archive_wanted = c.setup == Setup::other_key || c.setup == Setup::cut_connection ||
                                c.setup == Setup::short_body ||
                                c.setup == Setup::version_mismatch;
    EXPECT_EQ(install.releases().archives_served(), archive_wanted ? 1u : 0u);
    if (!archive_wanted) {
      EXPECT_EQ(install.count(ev("download_complete")), 0u) << install.output();
      EXPECT_FALSE(fs::exists(install.archive()));
    }
    EXPECT_EQ(install.installed_tree(), install.baseline());
    EXPECT_FALSE(fs::exists(install.staged()));
    const auto state = install.state();
    EXPECT_FALSE(state && state->pending_relaunch);
  }
}

TEST(UpdaterEndToEnd, AReleaseThatFailsItsProbeIsQuarantined) {
  Install install;
  ASSERT_FALSE(run_files().archive.empty());
  const std::string crash = "health@0.1.0.38";
  install.stage_release();

  // Start 2: the probe is killed, the release quarantined, the staged bundle removed, and the
  // application runs on as the installed build.
  const pid_t second = install.start({}, crash);
  ASSERT_TRUE(install.wait_for([&] {
    return install.count(ev("quarantined version=0.1.0.38")) == 1 || install.exited(second);
  })) << install.output();
  EXPECT_FALSE(install.exited(second));
  const auto events = install.events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_TRUE(events[3].starts_with(ev("health_probe_fail version=0.1.0.38 exit=Ok(")))
      << events[3];
  EXPECT_NE(events[3], ev("health_probe_fail version=0.1.0.38 exit=Ok(0)"));
  EXPECT_FALSE(fs::exists(install.staged()));
  auto state = install.state();
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->pending_relaunch);
  EXPECT_EQ(state->unhealthy_versions.size(), 1u);
  EXPECT_EQ(read_text(install.installed() + "/Contents/Resources/version"), "0.1.0.37");
  install.end(second);

  // Two more starts find the release quarantined and download nothing.
  for (std::size_t start = 2; start <= 3; ++start) {
    const pid_t pid = install.start({}, crash);
    ASSERT_TRUE(install.wait_for([&] {
      return install.count(ev("quarantined version=0.1.0.38")) == start || install.exited(pid);
    })) << install.output();
    install.end(pid);
  }
  EXPECT_EQ(install.count(ev("health_probe_fail")), 1u);
  EXPECT_EQ(install.releases().archives_served(), 1u);
  EXPECT_EQ(install.installed_tree(), install.baseline());
}

// ---- An install folder the application cannot write ----

// A launcher that runs each start in a mount namespace of its own, where `mount_command` has
// been run with `path` as "$1": the start and every process it starts see that mount, the
// test and the rest of the machine do not. Root is the test's user, and read-only mounts are
// what root cannot write either.
std::vector<std::string> in_own_mount_namespace(const std::string& mount_command,
                                                const std::string& path) {
  return {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
          mount_command + " && shift && exec \"$@\"", "sh", path};
}
const std::string kReadOnly = "mount --bind -o ro \"$1\" \"$1\"";
// A folder mounted on itself cannot be renamed, so a swap onto it fails.
const std::string kMountPoint = "mount --bind \"$1\" \"$1\"";

// Whether such a namespace can be made here (it needs unshare and the right to mount).
bool mount_namespaces_work(const std::string& scratch) {
  std::vector<std::string> argv = in_own_mount_namespace(kReadOnly, scratch);
  argv.push_back("/bin/true");
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Reaper::instance().spawn(argv, {"PATH=/usr/bin:/bin"}, null_fd);
  ::close(null_fd);
  if (pid <= 0) return false;
  Reaper::instance().wait_until([&] { return Reaper::instance().status_of(pid).has_value(); },
                                Clock::now() + kStepBound);
  const auto status = Reaper::instance().status_of(pid);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// With the folder that holds the installed bundle read-only, no start downloads the release,
// and none hands over to one staged before the folder became so. Each of four starts leaves
// the application running and names the folder once; the installed bundle stays as it was,
// and runs.
TEST(UpdaterEndToEnd, AnInstallFolderTheAppCannotWriteIsLeftAloneAndEveryStartRuns) {
  struct Case {
    const char* name;
    bool staged_before;  // the release was staged while the folder was still writable
  };
  const Case cases[] = {{"read-only from the first start", false},
                        {"read-only once the release was staged", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    ASSERT_FALSE(run_files().archive.empty());
    if (!mount_namespaces_work(install.root() + "/tmp")) {
      GTEST_SKIP() << "no mount namespace of its own can be made here (unshare -m and a "
                      "read-only bind mount), so no folder is read-only for root";
    }
    if (c.staged_before) install.stage_release();
    const std::uint64_t archives_before = install.releases().archives_served();
    const std::size_t staged_before = install.count(ev("staged "));
    install.launcher = in_own_mount_namespace(kReadOnly, install.root() + "/Applications");
    const std::string refusal =
        ev("install_folder_not_writable folder=" + install.root() + "/Applications");

    for (std::size_t start = 1; start <= 4; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      const std::uint64_t metadata_before = install.releases().metadata_requests();
      const pid_t pid = install.start();
      ASSERT_TRUE(install.wait_for([&] {
        return install.exited(pid) || install.count(ev("staged ")) > staged_before ||
               (install.count(refusal) == start &&
                install.releases().metadata_requests() > metadata_before);
      })) << install.output();
      EXPECT_FALSE(install.exited(pid)) << install.output();
      EXPECT_EQ(install.count(refusal), start) << install.output();
      install.end(pid);
    }
    EXPECT_EQ(install.releases().archives_served(), archives_before);
    EXPECT_EQ(install.count(ev("staged ")), staged_before);
    EXPECT_EQ(install.count(ev("health_probe_")), 0u);
    EXPECT_EQ(install.count(ev("handoff_complete")), 0u);
    EXPECT_EQ(install.installed_tree(), install.baseline());
    EXPECT_EQ(names_in(install.root() + "/Applications"),
              std::vector<std::string>{"Velmorant.app"});
    const auto health = install.health_status();
    ASSERT_TRUE(health);
    EXPECT_TRUE(WIFEXITED(*health) && WEXITSTATUS(*health) == 0) << *health;
    // A release staged before stays pending, for a start that can replace the bundle.
    const auto state = install.state();
    EXPECT_EQ(state && state->pending_relaunch, c.staged_before);
    EXPECT_TRUE(!state || state->unhealthy_versions.empty());
  }
}

// A replace that fails all the same, after the start found the folder writable (here the swap
// is refused: the installed bundle is a mount point for each start and all it starts, as a
// full disk or a busy file could refuse it): the hand-off starts the installed bundle again,
// unchanged. Such a release is not quarantined: the start the hand-off ends stages it again,
// for the next start to try, until the third failure gives it up; later starts then run the
// installed build and download nothing.
TEST(UpdaterEndToEnd, AReplaceThatFailsAllTheSameStartsTheInstalledBuildAgain) {
  Install install;
  ASSERT_FALSE(run_files().archive.empty());
  if (!mount_namespaces_work(install.root() + "/tmp")) {
    GTEST_SKIP() << "no mount namespace of its own can be made here (unshare -m and a bind "
                    "mount), so the swap cannot be made to fail";
  }
  install.stage_release();
  install.launcher = in_own_mount_namespace(kMountPoint, install.installed());
  const std::string quarantined = ev("quarantined version=0.1.0.38");
  const std::string replace_error = ev("replace_error error=CapabilityError(\"could not replace "
                                       "the bundle in " + install.root() + "/Applications\")");

  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("hand-off " + std::to_string(attempt));
    const bool gives_up = attempt == 3;
    const std::size_t staged_before = install.count(ev("staged "));
    // The start hands over and ends; the hand-off cannot replace the bundle and starts it
    // again, through the residue mode; that start stages the release again, or finds it given
    // up.
    const pid_t pid = install.start();
    ASSERT_TRUE(install.wait_for([&] {
      return install.exited(pid) && install.no_boot_mode_running() &&
             install.running_installed_app() &&
             (gives_up ? install.count(quarantined) == 1
                       : install.count(ev("staged ")) == staged_before + 1);
    })) << install.output();
    EXPECT_EQ(install.count(ev("handoff_complete version=0.1.0.38")), attempt);
    EXPECT_EQ(install.count(replace_error), attempt) << install.output();
    EXPECT_TRUE(install.running_installed_app()) << install.output();
    EXPECT_EQ(install.installed_tree(), install.baseline());
    EXPECT_EQ(names_in(install.root() + "/Applications"),
              std::vector<std::string>{"Velmorant.app"});
    EXPECT_EQ(fs::exists(install.staged()), !gives_up);
    const auto state = install.state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->pending_relaunch.has_value(), !gives_up);
    EXPECT_EQ(state->unhealthy_versions.size(), gives_up ? 1u : 0u);
    for (const auto& app : install.running_apps()) install.end(app.pid);
  }
  EXPECT_NE(install.output().find("updater: release 0.1.0.38 could not replace the installed "
                                  "bundle 3 times; it is not staged again"),
            std::string::npos);

  // A later start runs the installed build and downloads nothing.
  const pid_t later = install.start();
  ASSERT_TRUE(install.wait_for([&] {
    return install.exited(later) || install.count(quarantined) == 2;
  })) << install.output();
  EXPECT_FALSE(install.exited(later)) << install.output();
  install.end(later);
  EXPECT_EQ(install.releases().archives_served(), 3u);
  EXPECT_EQ(install.count(ev("download_complete")), 3u);
  EXPECT_EQ(install.installed_tree(), install.baseline());
  const auto health = install.health_status();
  ASSERT_TRUE(health);
  EXPECT_TRUE(WIFEXITED(*health) && WEXITSTATUS(*health) == 0) << *health;
}

// A kill at any step of the hand-off leaves a whole bundle installed, the old build's or the
// new one's, whose executable passes its health probe; at most two more normal starts end
// with the release installed and running, and nothing quarantined. The parameter is the crash
// point, scoped to the version of the process that reaches it.
class KillAtAStep : public ::testing::TestWithParam<const char*> {};

TEST_P(KillAtAStep, LeavesAWholeBundleAndTheUpdateCompletes) {
  const char* const point = GetParam();
  Install install;
  ASSERT_FALSE(run_files().archive.empty());
  install.stage_release();

  // Start 2 runs with the crash point; everything it starts inherits it.
  const pid_t second = install.start({}, point);
  ASSERT_TRUE(install.wait_for([&] {
    return install.exited(second) && install.no_boot_mode_running();
  })) << install.output();
  // The kill happened: start 2 itself was killed, or the chain stopped before relaunching.
  if (std::string_view(point).starts_with("startup.")) {
    const int status = *install.status_of(second);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  } else {
    EXPECT_TRUE(install.running_apps().empty()) << install.output();
  }
  const auto after_kill = install.installed_tree();
  ASSERT_TRUE(after_kill) << "the installed bundle is missing";
  EXPECT_TRUE(*after_kill == install.baseline() || *after_kill == run_files().release)
      << "the installed bundle is neither build whole";
  const auto health = install.health_status();
  ASSERT_TRUE(health);
  EXPECT_TRUE(WIFEXITED(*health) && WEXITSTATUS(*health) == 0) << *health;

  // At most two more normal starts finish the update.
  for (int more = 0; more <= 2; ++more) {
    if (install.installed_version() == "0.1.0.38" && install.running_installed_app()) {
      break;
    }
    ASSERT_LT(more, 2) << "the update did not complete:\n" << install.output();
    for (const auto& app : install.running_apps()) install.end(app.pid);
    const std::size_t staged_before = install.count(ev("staged "));
    const std::uint64_t metadata_before = install.releases().metadata_requests();
    const pid_t pid = install.start();
    ASSERT_TRUE(install.wait_for([&] {
      return install.count(ev("staged ")) > staged_before || install.exited(pid) ||
             (install.releases().metadata_requests() > metadata_before &&
              install.installed_version() == "0.1.0.38");
    })) << install.output();
    if (install.count(ev("staged ")) > staged_before) {
      install.end(pid);
    } else if (install.exited(pid)) {
      ASSERT_TRUE(install.wait_for([&] {
        return install.no_boot_mode_running() && install.running_installed_app();
      })) << install.output();
    }
  }
  EXPECT_EQ(install.installed_tree(), run_files().release);
  EXPECT_TRUE(install.running_installed_app());
  EXPECT_EQ(install.count(ev("health_probe_fail")), 0u) << install.output();
  EXPECT_EQ(install.count(ev("quarantined")), 0u);
  const auto state = install.state();
  EXPECT_TRUE(!state || state->unhealthy_versions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    UpdaterEndToEnd, KillAtAStep,
    ::testing::Values("startup.after_handoff_spawn@0.1.0.37", "handoff.after_wait@0.1.0.38",
                      "copy.after_first_file@0.1.0.38", "copy.before_swap@0.1.0.38",
                      "copy.after_swap@0.1.0.38", "handoff.before_residue@0.1.0.38",
                      "residue.before_remove@0.1.0.38", "residue.before_relaunch@0.1.0.38"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      std::string name;
      for (const char c : std::string_view(info.param).substr(0, std::string_view(info.param).find('@'))) {
        name += (c == '.' || c == '_') ? '_' : c;
      }
      return name;
    });

}  // namespace
}  // namespace updater
