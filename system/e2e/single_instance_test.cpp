// One copy of the application per user, with the real program as processes on one HOME: a
// second start hands the running copy an activation and ends at once without touching the
// store, two starts at once leave one copy, and a copy killed outright blocks no later start.
//
// Each case has a fresh temporary root holding HOME, TMPDIR and every XDG folder, and a local
// release service that has no release (so each copy's start-up probe ends at once, and the
// running copy then stays idle). Every process appends its standard output and error to a file
// of its own, whose lines the assertions wait for with a bounded poll.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devservice/testing/release_server.h"
#include "shell/services/testing/unwritable_lock_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The bound of any one step (a start, an exit) on a loaded machine under the sanitizers.
constexpr std::chrono::seconds kStepBound{120};

// What a second start prints, its only output.
constexpr const char* kAlreadyRunning =
    "Velmorant is already running; its window is brought to the front\n";
constexpr const char* kWindowShown = "WindowElement.finalize: showing window at";
constexpr const char* kStartupProbeDone = "[updater] event=updater.startup_probe_error";
constexpr const char* kLoginRaised = "activation: raising 'Velmorant - Login'";
constexpr const char* kLoginActive = "activation: 'Velmorant - Login' is the active window";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `done` every 20 ms until it holds or `bound` has passed; whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = kStepBound) {
  const auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One start of the application, a child of the test; killed and reaped when it goes.
class App {
 public:
  // With a `tty` (a terminal's path), the process runs in a session of its own with that
  // terminal as its controlling terminal and standard input. A `launcher` (a program and its
  // arguments) is run in its place and execs it, in the same process.
  App(const std::string& exe, const std::vector<std::string>& env, std::string log,
      const std::string& tty = {}, const std::vector<std::string>& launcher = {})
      : log_(std::move(log)) {
    const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    EXPECT_GE(out, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (tty.empty()) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
      // setsid comes before the file actions: the terminal opened then becomes the session's.
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
      posix_spawn_file_actions_addopen(&actions, 0, tty.c_str(), O_RDWR, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    std::vector<char*> argv;
    for (const auto& word : launcher) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(exe.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv.front(), &actions, &attr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out);
  }
  ~App() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      (void)wait_exit();
    }
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The wait status once the process has ended (reaping it); nullopt while it runs.
  std::optional<int> status() {
    if (!status_ && pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    }
    return status_;
  }
  bool exited() { return status().has_value(); }
  std::optional<int> wait_exit() {
    wait_until([&] { return exited(); });
    return status_;
  }
  void kill_outright() {
    ::kill(pid_, SIGKILL);
    EXPECT_TRUE(wait_exit()) << "process " << pid_ << " did not end";
  }

  pid_t pid() const { return pid_; }
  std::string output() const { return read_text(log_); }
  bool logged(const std::string& text) const { return output().find(text) != std::string::npos; }
  // Waits until the output holds `text`, or the process has ended without it.
  bool wait_for_line(const std::string& text) {
    return wait_until([&] { return logged(text) || exited(); }) && logged(text);
  }
  // Waits until the copy shows its window and its start-up probe has ended: from then on it
  // is idle.
  bool wait_until_idle() { return wait_for_line(kWindowShown) && wait_for_line(kStartupProbeDone); }

 private:
  pid_t pid_ = -1;
  std::string log_;
  std::optional<int> status_;
};

bool exited_zero(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A fresh root with the user's folders and a service without a release.
class Home {
 public:
  Home() {
    std::string templ = (fs::temp_directory_path() / "velmorant-instance-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = fs::canonical(templ).string();
    for (const char* dir : {"home", "tmp", "xdg/config", "xdg/data", "xdg/cache", "xdg/state",
                            "xdg/runtime", "logs"}) {
      fs::create_directories(root_ + "/" + dir);
    }
    fs::permissions(root_ + "/xdg/runtime", fs::perms::owner_all);
    server_ = std::make_unique<devservice::testing::ReleaseServer>(std::nullopt);
    env_ = {
        "HOME=" + root_ + "/home",
        "TMPDIR=" + root_ + "/tmp",
        "XDG_CONFIG_HOME=" + root_ + "/xdg/config",
        "XDG_DATA_HOME=" + root_ + "/xdg/data",
        "XDG_CACHE_HOME=" + root_ + "/xdg/cache",
        "XDG_STATE_HOME=" + root_ + "/xdg/state",
        "XDG_RUNTIME_DIR=" + root_ + "/xdg/runtime",
        "QT_QPA_PLATFORM=offscreen",
        "PATH=/usr/bin:/bin",
        "VELMORANT_TEST_SERVICE_URL=" + server_->base_url(),
        // A second start waits for the running copy's answer longer than any step here takes
        // under the sanitizers and load (a copy answers once its first window is shown): only
        // a copy that never answers is found not answering.
        "VELMORANT_TEST_ANSWER_MS=" + std::to_string(kStepBound.count() * 1000),
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env_.push_back(std::string(name) + "=" + value);
    }
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  // Starts the application without arguments, its output in a file of its own; `extraEnv`
  // is added to the environment (in place of an entry of the same name), `tty` as App takes it.
  // A `restricted` start cannot override file permissions, even as root (tests run as root in
  // containers): a file that another account keeps to itself stays closed to it, as to a user.
  std::unique_ptr<App> start(const std::vector<std::string>& extraEnv = {},
                             const std::string& tty = {}, bool restricted = false) {
    std::vector<std::string> env;
    for (const std::string& entry : env_) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      if (std::none_of(extraEnv.begin(), extraEnv.end(),
                       [&](const std::string& extra) { return extra.starts_with(name); })) {
        env.push_back(entry);
      }
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> launcher;
    if (restricted && ::geteuid() == 0) {
      launcher = {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner",
                  "--"};
    }
    return std::make_unique<App>(VELMORANT_EXE, env,
                                 root_ + "/logs/start-" + std::to_string(++starts_) + ".log", tty,
                                 launcher);
  }
  const std::string& root() const { return root_; }
  // The folder of the store: $XDG_CONFIG_HOME/velmorant.
  std::string config() const { return root_ + "/xdg/config/velmorant"; }

 private:
  std::string root_;
  std::unique_ptr<devservice::testing::ReleaseServer> server_;
  std::vector<std::string> env_;
  int starts_ = 0;
};

// A further start beside `running` ends at once with its one line, status 0, and `running`
// raises its window.
void expect_a_further_start_raises(Home& home, App& running) {
  const auto further = home.start();
  const auto status = further->wait_exit();
  ASSERT_TRUE(status) << further->output();
  EXPECT_TRUE(exited_zero(status)) << *status;
  EXPECT_EQ(further->output(), kAlreadyRunning);
  EXPECT_TRUE(running.wait_for_line(kLoginRaised)) << running.output();
}

// Watches a folder for anything done to the files whose names begin with `prefix`: opened,
// changed, made, removed, renamed.
class FolderWatch {
 public:
  FolderWatch(const std::string& folder, std::string prefix) : prefix_(std::move(prefix)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(),
                                  IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE),
              0);
  }
  ~FolderWatch() { ::close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The names of the matching files touched since the watch began.
  std::vector<std::string> touched() {
    alignas(inotify_event) char buffer[8192];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        const std::string name = event->len > 0 ? std::string(event->name) : std::string();
        if (name.starts_with(prefix_)) names_.push_back(name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names_;
  }

 private:
  int fd_ = -1;
  std::string prefix_;
  std::vector<std::string> names_;
};

// A second start on the same HOME ends at once with its one line, raises the running copy's
// window and leaves the store alone; the running copy goes on.
TEST(SingleInstance, ASecondStartRaisesTheRunningCopyAndEnds) {
  Home home;
  const auto first = home.start();
  ASSERT_TRUE(first->wait_until_idle()) << first->output();
  ASSERT_TRUE(fs::exists(home.config() + "/defaults.sqlite3")) << first->output();

  FolderWatch store(home.config(), "defaults.sqlite3");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("second start " + std::to_string(start));
    const auto second = home.start();
    const auto status = second->wait_exit();
    ASSERT_TRUE(status) << "the second start did not end:\n" << second->output();
    EXPECT_TRUE(exited_zero(status)) << *status;
    EXPECT_EQ(second->output(), kAlreadyRunning);
  }
  EXPECT_TRUE(wait_until([&] {
    const std::string out = first->output();
    std::size_t raised = 0;
    for (auto at = out.find(kLoginRaised); at != std::string::npos;
         at = out.find(kLoginRaised, at + 1)) {
      ++raised;
    }
    return raised == 2 || first->exited();
  })) << first->output();
  EXPECT_TRUE(first->wait_for_line(kLoginActive)) << first->output();
  EXPECT_EQ(store.touched(), std::vector<std::string>{});
  EXPECT_FALSE(first->exited()) << first->output();
}

// Two starts at the same moment: one runs and shows its window, the other ends as a second
// start.
TEST(SingleInstance, TwoStartsAtOnceLeaveOneCopy) {
  Home home;
  std::unique_ptr<App> starts[] = {home.start(), home.start()};
  ASSERT_TRUE(wait_until([&] { return starts[0]->exited() || starts[1]->exited(); }))
      << starts[0]->output() << starts[1]->output();
  App& ended = starts[0]->exited() ? *starts[0] : *starts[1];
  App& running = starts[0]->exited() ? *starts[1] : *starts[0];
  EXPECT_TRUE(exited_zero(ended.status()));
  EXPECT_EQ(ended.output(), kAlreadyRunning);
  EXPECT_TRUE(running.wait_until_idle()) << running.output();
  EXPECT_FALSE(running.exited()) << running.output();
}

// A copy killed outright leaves its lock file and its socket behind; the next start runs all
// the same, and is the copy that a further start reaches.
TEST(SingleInstance, ACopyKilledOutrightBlocksNoLaterStart) {
  Home home;
  const auto killed = home.start();
  ASSERT_TRUE(killed->wait_until_idle()) << killed->output();
  killed->kill_outright();
  ASSERT_TRUE(fs::exists(home.config() + "/instance.lock"));
  ASSERT_TRUE(fs::exists(home.config() + "/instance.socket"));

  const auto next = home.start();
  ASSERT_TRUE(next->wait_until_idle()) << next->output();
  expect_a_further_start_raises(home, *next);
  EXPECT_FALSE(next->exited()) << next->output();
}

// The second start's line when the running copy holds the lock but does not answer.
std::string not_answering(pid_t pid) {
  return "Velmorant is running but does not answer (process " + std::to_string(pid) + ")";
}

// Waits until `app` has ended, or has shown a window of its own (it runs beside the first).
bool ended_or_shown(App& app) {
  return wait_until([&] { return app.exited() || app.logged(kWindowShown); });
}

// A lock file this user cannot open for writing (made read-only, or another account's after a
// restore or a start by root) is locked on a read-only descriptor: a second start still ends.
TEST(SingleInstance, ALockFileItCannotWriteStillKeepsOneCopy) {
  for (const shell::testing::UnwritableLockFile& c : shell::testing::kUnwritableLockFiles) {
    SCOPED_TRACE(c.name);
    if (!shell::testing::canMake(c)) continue;
    Home home;
    fs::create_directories(home.config());
    fs::permissions(home.config(), fs::perms::owner_all);
    const std::string lock = home.config() + "/instance.lock";
    std::ofstream(lock).close();
    ::chmod(lock.c_str(), 0600);
    ASSERT_TRUE(c.make(lock));

    const auto first = home.start();
    ASSERT_TRUE(first->wait_until_idle()) << first->output();
    const auto second = home.start();
    ASSERT_TRUE(ended_or_shown(*second)) << second->output();
    EXPECT_TRUE(exited_zero(second->status())) << second->output();
    EXPECT_EQ(second->output(), kAlreadyRunning);
    EXPECT_TRUE(first->wait_for_line(kLoginRaised)) << first->output();
    EXPECT_FALSE(first->exited()) << first->output();
  }
}

// A configuration folder that is a link (as dotfile managers make) is followed: the store is
// made in the folder it points to, and a second start ends.
TEST(SingleInstance, ALinkedConfigurationFolderIsFollowed) {
  Home home;
  const std::string target = home.root() + "/dotfiles/velmorant";
  fs::create_directories(target);
  fs::permissions(target, fs::perms::owner_all);
  fs::create_directory_symlink(target, home.config());

  const auto first = home.start();
  ASSERT_TRUE(first->wait_until_idle()) << first->output();
  EXPECT_TRUE(fs::exists(target + "/defaults.sqlite3")) << first->output();
  const auto second = home.start();
  ASSERT_TRUE(ended_or_shown(*second)) << second->output();
  EXPECT_TRUE(exited_zero(second->status())) << second->output();
  EXPECT_EQ(second->output(), kAlreadyRunning);
  EXPECT_TRUE(first->wait_for_line(kLoginRaised)) << first->output();
}

// The state letter of /proc/<pid>/stat ('T' when stopped); 0 when it cannot be read.
char process_state(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// A running copy that does not answer the activation (stopped, or with a foreign socket that
// nobody reads in place of its own) raises nothing: the second start says so, names the
// running copy's process and ends with status 1. A stopped copy never answers, so the answer's
// bound is made short.
TEST(SingleInstance, ARunningCopyThatDoesNotAnswerIsNamedAndTheStartFails) {
  enum class Setup { stopped, foreignSocket };
  struct Case {
    const char* name;
    Setup setup;
  };
  const Case cases[] = {{"a stopped copy", Setup::stopped},
                        {"a foreign socket in the copy's place", Setup::foreignSocket}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    const auto first = home.start();
    ASSERT_TRUE(first->wait_until_idle()) << first->output();
    int foreign = -1;
    if (c.setup == Setup::stopped) {
      ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
      ASSERT_TRUE(wait_until([&] { return process_state(first->pid()) == 'T'; }));
    } else {
      const std::string path = home.config() + "/instance.socket";
      ASSERT_EQ(::unlink(path.c_str()), 0);
      foreign = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof addr.sun_path);
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      ASSERT_EQ(::bind(foreign, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    }

    const auto second = home.start({"VELMORANT_TEST_ANSWER_MS=200"});
    const auto status = second->wait_exit();
    ASSERT_TRUE(status) << second->output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_TRUE(second->output().starts_with(not_answering(first->pid()))) << second->output();
    EXPECT_EQ(second->output().find(kAlreadyRunning), std::string::npos) << second->output();
    if (foreign >= 0) ::close(foreign);
    ::kill(first->pid(), SIGCONT);
    EXPECT_FALSE(first->exited()) << first->output();
  }
}

// A start that lands while the running copy quits is not told that a window was raised: the
// quitting copy has closed and removed its socket, so the start waits for its lock and runs.
// The quitting copy is held in its quit (after its socket is gone) until the new start has
// opened the lock file; the new start's wait for the lock is made longer than any step here.
TEST(SingleInstance, AStartDuringAQuitRunsOnceTheQuittingCopyHasEnded) {
  Home home;
  const std::string gate = home.root() + "/quit-gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  const auto quitting = home.start({"VELMORANT_TEST_QUIT_GATE=" + gate});
  ASSERT_TRUE(quitting->wait_until_idle()) << quitting->output();
  ASSERT_EQ(::kill(quitting->pid(), SIGTERM), 0);
  ASSERT_TRUE(quitting->wait_for_line("instance: the quit is held by the test gate"))
      << quitting->output();
  struct stat st {};
  EXPECT_NE(::lstat((home.config() + "/instance.socket").c_str(), &st), 0)
      << "the quitting copy's socket is still there";

  FolderWatch lock(home.config(), "instance.lock");
  const auto next = home.start({"VELMORANT_TEST_REACH_MS=600000"});
  ASSERT_TRUE(wait_until([&] { return !lock.touched().empty() || next->exited(); }));
  const int writer = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "x", 1), 1);
  ::close(writer);

  EXPECT_TRUE(exited_zero(quitting->wait_exit())) << quitting->output();
  EXPECT_TRUE(next->wait_until_idle()) << next->output();
  EXPECT_FALSE(next->exited()) << next->output();
  EXPECT_EQ(next->output().find(kAlreadyRunning), std::string::npos) << next->output();
}

// A stray entry at the socket's path (here a folder with a file in it) is kept aside by the
// copy that holds the lock, which binds its socket there: a later start reaches it.
TEST(SingleInstance, AStrayEntryAtTheSocketPathIsKeptAside) {
  Home home;
  const auto killed = home.start();
  ASSERT_TRUE(killed->wait_until_idle()) << killed->output();
  killed->kill_outright();
  const std::string socket = home.config() + "/instance.socket";
  ASSERT_TRUE(fs::remove(socket));
  fs::create_directories(socket);
  std::ofstream(socket + "/kept").put('k');

  const auto next = home.start();
  ASSERT_TRUE(next->wait_until_idle()) << next->output();
  expect_a_further_start_raises(home, *next);
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(home.config())) {
    if (entry.path().filename().string().starts_with("instance.socket.stray-")) {
      ++kept;
      EXPECT_EQ(read_text(entry.path().string() + "/kept"), "k");
    }
  }
  EXPECT_EQ(kept, 1);
}

// With standard error going to a file, the line that a start ended because a copy runs is
// kept in the file and also written to the controlling terminal (here a pseudo-terminal).
TEST(SingleInstance, TheEndingLineReachesTheTerminalWhenStandardErrorIsAFile) {
  Home home;
  const auto first = home.start();
  ASSERT_TRUE(first->wait_until_idle()) << first->output();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
  const std::string line = "Velmorant is already running; its window is brought to the front";

  const auto second = home.start({}, ::ptsname(master));
  std::string terminal;
  const auto drain = [&] {
    char buffer[512];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) {
      terminal.append(buffer, static_cast<std::size_t>(got));
    }
  };
  ASSERT_TRUE(wait_until([&] {
    drain();
    return terminal.find(line) != std::string::npos || second->exited();
  }));
  drain();
  ::close(master);
  EXPECT_NE(terminal.find(line), std::string::npos) << terminal;
  EXPECT_TRUE(exited_zero(second->wait_exit())) << second->output();
  EXPECT_EQ(second->output(), kAlreadyRunning);
}

// A start that does not run shows why in a message box when a display is there, as a start
// from a desktop menu has no terminal: the box holds the line that standard error gets, and
// the start ends with status 1 once it is closed. Without a display only the line is written.
// (A test build answers the box as soon as it is shown and writes its text to the file that
// VELMORANT_TEST_BOX_FILE names; the offscreen platform stands in for the display.)
TEST(SingleInstance, AStartThatDoesNotRunShowsWhyInABoxWhenADisplayIsThere) {
  struct Case {
    const char* name;
    bool needsRoot;
    void (*make)(const std::string& config);
  };
  const Case cases[] = {
      {"a configuration folder that another account owns", true,
       [](const std::string& config) { ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0); }},
      {"a read-only configuration folder without a lock file", false,
       [](const std::string& config) { ASSERT_EQ(::chmod(config.c_str(), 0500), 0); }},
  };
  for (const Case& c : cases) {
    for (const bool display : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (display ? ", with a display" : ", without a display"));
      if (c.needsRoot && ::geteuid() != 0) continue;
      Home home;
      fs::create_directories(home.config());
      fs::permissions(home.config(), fs::perms::owner_all);
      c.make(home.config());
      const std::string box = home.root() + "/box.txt";
      std::vector<std::string> env{"VELMORANT_TEST_BOX_FILE=" + box};
      if (display) env.push_back("DISPLAY=:160");

      const auto start = home.start(env, {}, true);
      const auto status = start->wait_exit();
      ASSERT_TRUE(status) << start->output();
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
      // The line comes first (the offscreen platform may warn after it).
      const std::string output = start->output();
      const std::string line = output.substr(0, output.find('\n'));
      EXPECT_TRUE(line.starts_with("Velmorant did not start: ")) << output;
      EXPECT_TRUE(line.ends_with(", then start Velmorant again.")) << output;
      if (display) {
        EXPECT_EQ(read_text(box), line);
      } else {
        EXPECT_EQ(output, line + "\n");
        EXPECT_FALSE(fs::exists(box)) << read_text(box);
      }
      ::chmod(home.config().c_str(), 0700);
    }
  }
}

// A lock file removed while a copy runs (a user "cleaning up a stale lock"), or replaced by a
// backup tool's restore: the next start takes the new file's lock, finds the running copy on
// the socket and raises it, rather than run as a second copy on the same store.
TEST(SingleInstance, AStartAfterTheLockFileWasRemovedRaisesTheRunningCopy) {
  struct Case {
    const char* name;
    void (*change)(const std::string& lock);
  };
  const Case cases[] = {
      {"removed", [](const std::string& lock) { ASSERT_TRUE(fs::remove(lock)); }},
      {"restored from a backup",
       [](const std::string& lock) {
         std::ofstream(lock + ".restored").close();
         fs::rename(lock + ".restored", lock);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    const auto first = home.start();
    ASSERT_TRUE(first->wait_until_idle()) << first->output();
    c.change(home.config() + "/instance.lock");

    const auto further = home.start();
    ASSERT_TRUE(ended_or_shown(*further)) << further->output();
    EXPECT_TRUE(exited_zero(further->status())) << further->output();
    EXPECT_EQ(further->output(), kAlreadyRunning);
    EXPECT_TRUE(first->wait_for_line(kLoginRaised)) << first->output();
    EXPECT_FALSE(first->exited()) << first->output();
  }
}

// A lock file that another account left (a start under sudo leaves root's, owner-only): where
// no process holds it, the start keeps it aside and runs; where one does, the start names that
// process and its account and says what to do. The starts cannot override file permissions.
TEST(SingleInstance, ALockFileAnotherAccountLeftIsKeptAsideUnlessAProcessHoldsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another account";
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held by a process" : "held by none");
    Home home;
    fs::create_directories(home.config());
    fs::permissions(home.config(), fs::perms::owner_all);
    const std::string lock = home.config() + "/instance.lock";
    std::ofstream(lock).close();
    ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    const int holder = held ? ::open(lock.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (held) {
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }

    const auto start = home.start({}, {}, true);
    if (held) {
      const auto status = start->wait_exit();
      ASSERT_TRUE(status) << start->output();
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
      EXPECT_TRUE(start->output().starts_with("Velmorant did not start: ")) << start->output();
      EXPECT_TRUE(start->logged("held by process " + std::to_string(::getpid()) + " of root"))
          << start->output();
      ::close(holder);
    } else {
      ASSERT_TRUE(start->wait_until_idle()) << start->output();
      struct stat st {};
      ASSERT_EQ(::stat(lock.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u);
      expect_a_further_start_raises(home, *start);
    }
  }
}

// In a read-only configuration folder (0500, its lock file there) the first copy runs without a
// socket: a further start says that the folder is read-only, so no copy can be reached there,
// and what to do, rather than blame the running copy for not answering. The starts cannot
// override file permissions.
TEST(SingleInstance, InAReadOnlyFolderAFurtherStartSaysTheFolderIsWhyNoCopyCanBeReached) {
  Home home;
  fs::create_directories(home.config());
  std::ofstream(home.config() + "/instance.lock").close();
  ASSERT_EQ(::chmod(home.config().c_str(), 0500), 0);
  const auto first = home.start({}, {}, true);
  ASSERT_TRUE(first->wait_until_idle()) << first->output();

  const auto further = home.start({}, {}, true);
  const auto status = further->wait_exit();
  ASSERT_TRUE(status) << further->output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  const std::string folder = home.config();
  EXPECT_EQ(further->output(),
            "Velmorant is already running (process " + std::to_string(first->pid()) +
                "), but its configuration folder " + folder +
                " is read-only (mode 0500), so no copy can be reached there to bring its window "
                "to the front. Use the window of the copy that runs, or quit it and make " +
                folder + " writable (chmod 700 " + folder + "), then start Velmorant again.\n");
  EXPECT_FALSE(first->exited()) << first->output();
  ::chmod(folder.c_str(), 0700);
}

}  // namespace
