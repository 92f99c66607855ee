/*
 * Soak-tests the notes engine with real processes. A driver starts a local service, then
 * repeatedly starts a child on a shared store and reads its report lines over a pipe. It ends each
 * child by SIGKILL or SIGTERM, then reopens the store to check the saved text. The text must be
 * the previous base plus enough typed tokens: every token for SIGTERM, and for SIGKILL at least as
 * many as required_after_kill gives. A last life with faults off must sync and quit, after which
 * store and service must agree. Problems and counters build up in a RealSoakReport.
 */
#include "app/notes/soak/real_soak.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "app/auth/records.h"
#include "app/notes/record.h"
#include "app/notes/transport.h"
#include "core/boundary/log.h"
#include "core/capabilities/http.h"
#include "lib/async/block_on.h"
#include "shell/services/kv_store_callback_impl.h"
#include "shell/services/url_session_http_callback.h"

// Passed to posix_spawn, so each child gets the driver's environment.
extern char** environ;

namespace notes::real_soak {

namespace {

// One millisecond in nanoseconds; token times and kill times are monotonic nanoseconds.
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kPause = 600 * kMs;        // the debounce
constexpr std::int64_t kPauseMargin = 1000 * kMs;  // after the pause ended
// Tokens typed more than 6 s before the kill must be stored: the 5 s burst save plus 1 s of
// margin.
constexpr std::int64_t kOldToken = 6000 * kMs;     // older than the save every 5 s, with 1 s

}  // namespace

// A token is a space, 't' and its number (7 gives " t7"); stored texts are the base followed by
// these in typing order.
std::string token_text(std::uint64_t number) { return " t" + std::to_string(number); }

std::int64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds and nanoseconds combined into one signed 64-bit nanosecond count.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A token is required when the gap after it (to the next token, or to the kill for the last one)
// is at least the 600 ms pause, and that pause plus a 1 s margin ended before the kill. A token
// typed more than 6 s before the kill is also required. Every token before a required one is
// required as well. Example: tokens at 0 and 100 ms, kill at 2000 ms. Token 0 has a 100 ms gap and
// is not old. Token 1 has a 1900 ms gap, and 100+600+1000 = 1700 < 2000, so 2 are required.
std::size_t required_after_kill(const std::vector<TypedToken>& typed, std::int64_t kill_ns) {
  std::size_t required = 0;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const std::int64_t at = typed[i].at_ns;
    const std::int64_t next = i + 1 < typed.size() ? typed[i + 1].at_ns : kill_ns;
    const bool paused = next - at >= kPause && at + kPause + kPauseMargin < kill_ns;
    const bool old = at + kOldToken < kill_ns;
    // i only grows, so the result is one past the last qualifying token.
    if (paused || old) required = i + 1;
  }
  return required;
}

// Returns k when stored is exactly base followed by the first k typed tokens (0 when it is just
// base). It returns nullopt when base is not a prefix, or when the rest holds anything but the
// next tokens in order.
std::optional<std::size_t> typed_prefix(std::string_view stored, std::string_view base,
                                        const std::vector<TypedToken>& typed) {
  if (!stored.starts_with(base)) return std::nullopt;
  std::string_view rest = stored.substr(base.size());
  std::size_t k = 0;
  while (!rest.empty()) {
    // More text remains than tokens were typed.
    if (k == typed.size()) return std::nullopt;
    const std::string token = token_text(typed[k].number);
    if (!rest.starts_with(token)) return std::nullopt;
    rest.remove_prefix(token.size());
    ++k;
  }
  return k;
}

namespace {

// A process the driver started, with a pipe it reads lines from.
class Process {
 public:
  // Starts `args`; `read_fd_in_child` is where the child finds the pipe's write end (1: its
  // standard output); standard output (unless that) and standard error go to `log_path`.
  bool start(std::vector<std::string> args, int read_fd_in_child, const std::string& log_path) {
    int fds[2];
    // O_CLOEXEC keeps the pipe out of the child except for the copy dup2 puts at read_fd_in_child.
    // Once the driver closes its own write end, reading gives end of file when that copy closes.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], read_fd_in_child);
    // If the log cannot be opened, the child keeps the driver's standard output and error.
    if (log >= 0) {
      // When the pipe is the child's standard output, as for the service, only standard error goes
      // to the log.
      if (read_fd_in_child != STDOUT_FILENO) {
        posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
      }
      posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // argv[0] is used as the path, with no PATH search.
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (log >= 0) ::close(log);
    // pid_ is reset on failure so the destructor signals and waits on nothing.
    if (spawned != 0) {
      ::close(fds[0]);
      pid_ = 0;
      return false;
    }
    fd_ = fds[0];
    return true;
  }

  ~Process() {
    // A child still running is killed and reaped, with up to 30 s of waiting.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)wait_end(std::chrono::seconds(30));
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // The next whole line, waiting at most until `deadline`; nullopt at the deadline or at the
  // pipe's end.
  std::optional<std::string> line(std::chrono::steady_clock::time_point deadline) {
    while (true) {
      // Whole lines come from buffer_ first, so one read holding several lines answers several
      // calls.
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string out = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return out;
      }
      // After end of file, only whole buffered lines are returned; a trailing partial line never
      // is.
      if (fd_ < 0) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      // Each poll waits at most 1 s, so the deadline is rechecked at least once a second; an
      // interrupted poll just loops.
      const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
      if (n < 0 && errno != EINTR) return std::nullopt;
      if (n <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      // End of file or a read error closes the pipe; later calls return only what buffer_ still
      // holds.
      if (got <= 0) {
        ::close(fd_);
        fd_ = -1;
        continue;
      }
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // Waits for the end, at most `bound`; the wait status, nullopt when it did not end.
  std::optional<int> wait_end(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
      int status = 0;
      // Checks every 2 ms without blocking; after a reap, pid_ = 0 makes signal and the destructor
      // do nothing.
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = 0;
        return status;
      }
      // A waitpid error or the passed bound ends the wait with nullopt.
      if (r < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
      ::usleep(2000);
    }
  }

 private:
  pid_t pid_ = 0;
  int fd_ = -1;
  std::string buffer_;
};

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Reads the whole file and keeps the last `bytes` bytes for problem messages; a file that cannot
// be read gives an empty string.
std::string tail_of(const std::string& path, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() <= bytes ? all : all.substr(all.size() - bytes);
}

// What the store holds, read as the next start would read it: through a connection of its own.
struct StoreView {
  bool opened = false;
  std::optional<auth::AuthSession> session;
  bool note_found = false;
  std::optional<NoteRecord> record;  // nullopt with note_found: unreadable
};

// Opens its own store connection with a 5000 ms option and reads the session, then that session's
// note. opened stays false when the first read fails and turns false again when the note read
// fails. With no session the view stops there; note_found with no record means the note did not
// parse.
StoreView read_store(const std::string& path) {
  StoreView view;
  shell::KvStoreCallbackImpl kv(shell::KvStoreOptions{path, std::chrono::milliseconds(5000)});
  std::optional<core::Bytes> value;
  if (!kv.kv_get(auth::kAuthSessionKey, value)) return view;
  view.opened = true;
  if (value) {
    view.session = auth::read_auth_session(
        std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
  }
  if (!view.session) return view;
  std::optional<core::Bytes> note;
  if (!kv.kv_get(note_key(view.session->session), note)) {
    view.opened = false;
    return view;
  }
  if (note) {
    view.note_found = true;
    view.record = read_note_record(
        std::string_view(reinterpret_cast<const char*>(note->data()), note->size()));
  }
  return view;
}

class Driver {
 public:
  // Every random choice comes from rng_, seeded with options.seed: the fault seed, child seeds,
  // kill kinds and timing.
  explicit Driver(const RealSoakOptions& options) : options_(options), rng_(options.seed) {
    report_.seed = options.seed;
  }

  RealSoakReport run() {
    if (!make_work_dir()) {
      problem("cannot make the work folder");
      return report_;
    }
    const auto started = std::chrono::steady_clock::now();
    // True while the elapsed steady time is under options_.seconds.
    const auto time_left = [&] {
      return std::chrono::steady_clock::now() - started <
             std::chrono::duration<double>(options_.seconds);
    };
    report_.work_dir = work_;
    // The first service gets faults from the first random draw; a draw of 0 means no faults.
    if (!start_service(rng_())) return report_;
    // A max_cycles of 0 means no cycle limit.
    while (time_left() && (options_.max_cycles == 0 || report_.cycles < static_cast<std::uint64_t>(options_.max_cycles))) {
      ++report_.cycles;
      // A false cycle, such as a start failure or the 20th problem, ends the run early.
      if (!cycle()) break;
    }
    finish();
    // The folder is removed only after a clean run, and only when it was a temporary one made
    // here.
    if (report_.clean() && options_.work_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(work_, ec);
    }
    report_.work_dir = work_;
    return report_;
  }

 private:
  bool make_work_dir() {
    if (!options_.work_dir.empty()) {
      work_ = options_.work_dir;
      std::error_code ec;
      std::filesystem::create_directories(work_, ec);
      return !ec;
    }
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used when set and non-empty; mkdtemp replaces the trailing XXXXXX in place.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmorant-real-soak-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    work_ = pattern;
    return true;
  }

  std::string store_path() const { return work_ + "/store/defaults.sqlite3"; }
  std::string child_log() const { return work_ + "/child.log"; }

  // Both ends are inclusive.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void note(const std::string& line) {
    if (options_.verbose) std::fprintf(stderr, "[real soak %llu] %s\n", (unsigned long long)options_.seed, line.c_str());
  }

  void problem(const std::string& what) {
    report_.problems.push_back("cycle " + std::to_string(report_.cycles) + ": " + what);
    note("PROBLEM " + what);
  }

  // The service, with faults drawn from `fault_seed` (0: none), on the work folder's data.
  bool start_service(std::uint64_t fault_seed) {
    service_ = std::make_unique<Process>();
    std::vector<std::string> args{options_.devservice_exe, "--port", "0", "--data",
                                  work_ + "/service"};
    // Fault arguments are added only for a nonzero seed, with the rate printed to three decimals.
    if (fault_seed != 0) {
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.3f", options_.fault_rate);
      args.insert(args.end(), {"--fault-seed", std::to_string(fault_seed), "--fault-rate", rate});
    }
    if (!service_->start(args, STDOUT_FILENO, work_ + "/devservice.log")) {
      problem("cannot start the local service");
      return false;
    }
    // The service's first output line, read over the pipe for up to 60 s, must announce where it
    // listens.
    const auto line = service_->line(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    const std::string prefix = "velmorant-devservice listening on ";
    if (!line || !line->starts_with(prefix)) {
      problem("the local service never listened: " + line.value_or("") + "\n" +
              tail_of(work_ + "/devservice.log", 2000));
      return false;
    }
    // The rest of the line after the prefix becomes the base URL's host part.
    base_url_ = "http://" + line->substr(prefix.size());
    note("service at " + base_url_ + (fault_seed ? " with faults" : " without faults"));
    return true;
  }

  void stop_service() {
    if (!service_) return;
    // SIGTERM, then up to 30 s of waiting; the reset follows either way, so the destructor
    // SIGKILLs a service still running.
    service_->signal(SIGTERM);
    if (!service_->wait_end(std::chrono::seconds(30))) problem("the local service did not end");
    service_.reset();
  }

  std::unique_ptr<Process> start_child(bool final_run) {
    auto child = std::make_unique<Process>();
    // --first-token continues numbering across lives, so token numbers never repeat; the report
    // pipe is the child's descriptor 3.
    std::vector<std::string> args{options_.child_exe,    "--child",
                                  "--store",             store_path(),
                                  "--base-url",          base_url_,
                                  "--seed",              std::to_string(rng_()),
                                  "--first-token",       std::to_string(next_token_),
                                  "--report-fd",         "3"};
    if (final_run) args.push_back("--final");
    if (!child->start(args, 3, child_log())) {
      problem("cannot start the child");
      return nullptr;
    }
    return child;
  }

  // What a life of the child said.
  struct Life {
    bool ready = false;
    std::size_t ready_length = 0;
    bool quit = false;
    bool synced = false;
    std::vector<TypedToken> typed;
    std::vector<std::string> errors;
  };

  // Reads the child's lines until `until` says stop or `deadline` passes.
  void read_lines(Process& child, Life& life, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& until) {
    while (!until()) {
      auto line = child.line(deadline);
      if (!line) return;
      take(*line, life);
    }
  }

  // Parses one report line: T adds a token with its number and time, R marks ready with the text
  // length, Q quit, S synced, E an error. Any other line, or a T line without two numbers, is
  // recorded as an error.
  void take(const std::string& line, Life& life) {
    if (line.starts_with("T ")) {
      TypedToken token;
      if (std::sscanf(line.c_str(), "T %llu %lld", reinterpret_cast<unsigned long long*>(&token.number),
                      reinterpret_cast<long long*>(&token.at_ns)) == 2) {
        life.typed.push_back(token);
        return;
      }
    } else if (line.starts_with("R ")) {
      life.ready = true;
      life.ready_length = std::strtoull(line.c_str() + 2, nullptr, 10);
      return;
    } else if (line == "Q") {
      life.quit = true;
      return;
    } else if (line == "S") {
      life.synced = true;
      return;
    } else if (line.starts_with("E ")) {
      life.errors.push_back(line.substr(2));
      return;
    }
    life.errors.push_back("an unreadable report line");
  }

  // One life: start, type, end by SIGKILL or SIGTERM, check the store. False when the run
  // cannot go on.
  bool cycle() {
    auto child = start_child(false);
    if (!child) return false;
    Life life;
    const auto spawned = std::chrono::steady_clock::now();
    // Rolls 0-9 are an early SIGKILL (10%), 10-39 SIGTERM after ready (30%), and 40-99 SIGKILL
    // after ready (60%).
    const int roll = pick(0, 99);
    const bool early = roll < 10;
    const bool terminate = !early && roll < 40;
    // With an early kill, the loop reads until a deadline 0-2500 ms after spawning, with no stop
    // condition.
    if (early) {
      // A kill at a random moment of the start: the store must be as it was.
      read_lines(*child, life, spawned + std::chrono::milliseconds(pick(0, 2500)),
                 [] { return false; });
    } else {
      read_lines(*child, life, spawned + std::chrono::seconds(120), [&] {
        return life.ready || !life.errors.empty();
      });
      if (!life.ready) {
        problem("the child was never ready: " +
                (life.errors.empty() ? std::string("no answer") : life.errors.front()) + "\n" +
                tail_of(child_log(), 3000));
        return false;
      }
      const int kind = pick(0, 99);
      // Typing time: 30% are 200-2000 ms, 45% are 2000-8000 ms and 25% are 8000-16000 ms.
      const int ms = kind < 30 ? pick(200, 2000) : kind < 75 ? pick(2000, 8000) : pick(8000, 16000);
      read_lines(*child, life, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                 [] { return false; });
    }
    // Taken just before the signal, on the monotonic clock that required_after_kill compares token
    // times with.
    const std::int64_t kill_ns = monotonic_ns();
    child->signal(terminate ? SIGTERM : SIGKILL);
    // The rest of what it wrote, up to the pipe's end.
    read_lines(*child, life, std::chrono::steady_clock::now() + std::chrono::seconds(40),
               [] { return false; });
    const auto status = child->wait_end(std::chrono::seconds(10));
    if (!status) {
      problem("the child did not end");
      return false;
    }
    if (terminate) {
      ++report_.sigterms;
      // After SIGTERM the child must exit with status 0 and must have sent Q.
      if (!(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) || !life.quit) {
        problem("after SIGTERM the child ended with " + describe_status(*status) +
                (life.quit ? "" : " and without quitting"));
      }
    } else {
      ++(early ? report_.early_sigkills : report_.sigkills);
      // After SIGKILL the kill itself must be what ended the child.
      if (!(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)) {
        problem("the child ended by itself before the SIGKILL: " + describe_status(*status));
      }
    }
    for (const auto& e : life.errors) problem("the child reported: " + e);
    // The text the child started from must be as long as the base the last check left.
    if (life.ready && life.ready_length != base_.size()) {
      problem("the child started from a text of " + std::to_string(life.ready_length) +
              " bytes; the store held " + std::to_string(base_.size()));
    }
    report_.tokens += life.typed.size();
    check_store(life, terminate, kill_ns);
    // next_token_ moves past the largest number seen, so the next life numbers on from there.
    for (const auto& t : life.typed) next_token_ = std::max(next_token_, t.number + 1);
    note(std::string(terminate ? "SIGTERM" : early ? "early SIGKILL" : "SIGKILL") + " after " +
         std::to_string(life.typed.size()) + " tokens; the store holds " +
         std::to_string(base_.size()) + " bytes");
    // The run stops once 20 problems have been recorded.
    return report_.problems.size() < 20;
  }

  // After a SIGKILL at `end_ns` the rules above; after SIGTERM, every token.
  void check_store(const Life& life, bool terminated, std::int64_t end_ns) {
    const StoreView view = read_store(store_path());
    // A store file whose name contains "unreadable" is reported as a store that was put aside.
    for (const auto& entry : std::filesystem::directory_iterator(work_ + "/store")) {
      if (entry.path().filename().string().find("unreadable") != std::string::npos) {
        problem("the store was unreadable and was put aside");
      }
    }
    if (!view.opened) {
      problem("the store cannot be opened");
      return;
    }
    // Without a session the base starts over as empty, and tokens typed in that life are a
    // problem.
    if (!view.session) {
      if (!life.typed.empty()) problem("tokens were typed, yet no session is stored");
      base_.clear();
      return;
    }
    // The stored session must stay the same across lives.
    if (session_ && *session_ != view.session->session) problem("the session changed");
    session_ = view.session->session;
    if (view.note_found && !view.record) {
      problem("the stored note does not parse");
      return;
    }
    // A missing note reads as empty text.
    const std::string content = view.record ? view.record->content : std::string();
    const auto k = typed_prefix(content, base_, life.typed);
    if (!k) {
      problem("the store holds a text that was never typed");
      return;
    }
    const std::size_t required =
        terminated ? life.typed.size() : required_after_kill(life.typed, end_ns);
    report_.required += required;
    if (*k < required) {
      // The message names the first missing token and how long before the end it was typed.
      report_.edits_lost += required - *k;
      problem("edits lost: the store holds " + std::to_string(*k) + " of the " +
              std::to_string(life.typed.size()) + " tokens typed, " + std::to_string(required) +
              " required (first missing: t" + std::to_string(life.typed[*k].number) + ", " +
              std::to_string((end_ns - life.typed[*k].at_ns) / kMs) + " ms before the end)");
    } else if (!terminated) {
      // After a kill, counts the tokens stored beyond the required ones.
      report_.beyond_required += *k - required;
    }
    // The stored text becomes the base that the next life's check starts from.
    base_ = content;
  }

  // Faults off, one life that types a little and syncs once; then service, store and the last
  // typed text agree.
  void finish() {
    // The last life runs against a fresh service started with fault seed 0.
    stop_service();
    if (!start_service(0)) return;
    auto child = start_child(true);
    if (!child) return;
    Life life;
    // Waits up to 240 s for Q or an error, then up to 10 s more for the rest of the lines.
    read_lines(*child, life, std::chrono::steady_clock::now() + std::chrono::seconds(240),
               [&] { return life.quit || !life.errors.empty(); });
    read_lines(*child, life, std::chrono::steady_clock::now() + std::chrono::seconds(10),
               [] { return false; });
    const auto status = child->wait_end(std::chrono::seconds(10));
    if (!status || !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) || !life.quit ||
        !life.synced) {
      problem("the last life did not sync and quit: " +
              (life.errors.empty() ? (status ? describe_status(*status) : "no end")
                                   : life.errors.front()) +
              "\n" + tail_of(child_log(), 3000));
      stop_service();
      return;
    }
    report_.final_tokens = life.typed.size();
    report_.tokens += life.typed.size();
    // The expected text is the base followed by every token of the last life.
    std::string last = base_;
    for (const auto& t : life.typed) last += token_text(t.number);

    const StoreView view = read_store(store_path());
    if (!view.session || !view.record) {
      problem("at the end the store holds no readable note");
      stop_service();
      return;
    }
    if (view.record->content != last) {
      ++report_.edits_lost;
      problem("at the end the store differs from the last typed text");
    }
    // After the final sync the stored note must not be dirty.
    if (view.record->dirty) problem("at the end the stored note is not clean");

    auto http = std::make_shared<core::FfiHttpCapability>(
        std::make_shared<shell::URLSessionHttpCallback>());
    // The capability's request line is not what the soak reports.
    const core::LogSink previous = core::set_log_sink([](std::string_view) {});
    // Fetches the note with the stored session's auth token, blocking until the answer comes; the
    // previous log sink is restored right after.
    const auto fetched = async::block_on(fetch_note(http, base_url_, view.session->auth_token));
    core::set_log_sink(previous);
    if (!fetched.ok()) {
      problem("at the end the service's note cannot be fetched");
    } else if (fetched.value().content != view.record->content ||
               fetched.value().version != view.record->base_version) {
      problem("at the end the service (v" + std::to_string(fetched.value().version) + ", " +
              std::to_string(fetched.value().content.size()) + " bytes) and the store (v" +
              std::to_string(view.record->base_version) + ", " +
              std::to_string(view.record->content.size()) + " bytes) disagree");
    }
    stop_service();
  }

  RealSoakOptions options_;
  std::mt19937_64 rng_;
  RealSoakReport report_;
  std::string work_;
  std::string base_url_;
  std::unique_ptr<Process> service_;
  // Token numbers start at 1.
  std::uint64_t next_token_ = 1;
  // Empty until a check reads a stored note; cleared when no session is stored.
  std::string base_;  // the stored text the next life starts from
  std::optional<std::string> session_;
};

}  // namespace

RealSoakReport run_real_soak(const RealSoakOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  Driver driver(options);
  return driver.run();
}

std::string summary(const RealSoakReport& r) {
  // Output longer than 512 bytes is cut short by snprintf.
  char text[512];
  std::snprintf(text, sizeof text,
                "seed=%llu cycles=%llu tokens=%llu SIGKILLs=%llu (early %llu) SIGTERMs=%llu "
                "required=%llu stored-beyond-required=%llu final-tokens=%llu edits lost: %llu "
                "problems: %zu",
                (unsigned long long)r.seed, (unsigned long long)r.cycles,
                (unsigned long long)r.tokens, (unsigned long long)(r.sigkills + r.early_sigkills),
                (unsigned long long)r.early_sigkills, (unsigned long long)r.sigterms,
                (unsigned long long)r.required, (unsigned long long)r.beyond_required,
                (unsigned long long)r.final_tokens, (unsigned long long)r.edits_lost,
                r.problems.size());
  return text;
}

}  // namespace notes::real_soak
