/*
 * Runs a soak of the notes app against a local service. It makes a work folder, starts the service
 * with injected faults, then runs child lives one after another; each child types tokens into a
 * key-value store and reports on a pipe until the driver ends it with SIGKILL or SIGTERM. After
 * each life the store is reopened through a connection of its own and checked against the tokens
 * the child reported, and the checked text becomes the text the next life must start from. A last
 * fault-free life must sync and quit, and then the store, the last typed text and the service's
 * note must agree.
 */
#include "system/soak/real_soak.h"

#include <signal.h>
#include <sys/wait.h>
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
#include "system/soak/spawned_process.h"
#include "app/notes/transport.h"
#include "core/boundary/log.h"
#include "core/capabilities/http.h"
#include "lib/async/block_on.h"
#include "shell/services/kv_store_callback_impl.h"
#include "shell/services/url_session_http_callback.h"

namespace notes::real_soak {

namespace {

// Gives at most the last `bytes` bytes of the file: a 5000-byte log with bytes 2000 yields the
// text from offset 3000 on, and a shorter file comes back whole.
std::string tail_of(const std::string& path, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() <= bytes ? all : all.substr(all.size() - bytes);
}

// What the store holds, read as the next start would read it: through a connection of its own.
struct StoreView {
  // False when the store could not be read: the first get failed, or the note's get failed after a
  // session was found.
  bool opened = false;
  std::optional<auth::AuthSession> session;
  bool note_found = false;
  std::optional<NoteRecord> record;  // nullopt with note_found: unreadable
};

// Reads the session first and looks up the note under that session's key, so a store with no
// session never reads a note and is reported as opened without a session.
StoreView read_store(const std::string& path) {
  StoreView view;
  // A separate KvStoreCallbackImpl on the same file, with a 5000 ms limit passed in its options.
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
  // The generator is seeded with options.seed, so one seed gives the same sequence of the driver's
  // own draws: fault seeds, child seeds, kill kinds and durations.
  explicit Driver(const RealSoakOptions& options) : options_(options), rng_(options.seed) {
    report_.seed = options.seed;
  }

  // Order: work folder, faulty service, cycles until time runs out, the cycle cap is reached or a
  // cycle reports it cannot go on, then finish(), which runs after any break from the loop.
  RealSoakReport run() {
    if (!make_work_dir()) {
      problem("cannot make the work folder");
      return report_;
    }
    const auto started = std::chrono::steady_clock::now();
    // Compares elapsed steady time with options_.seconds as a double, so fractional durations
    // work.
    const auto time_left = [&] {
      return std::chrono::steady_clock::now() - started <
             std::chrono::duration<double>(options_.seconds);
    };
    // Set before the service starts, so a report returned early still names the folder to look in.
    report_.work_dir = work_;
    // The first service's fault seed is drawn from the generator; only a draw of 0 would turn
    // faults off.
    if (!start_service(rng_())) return report_;
    // max_cycles of 0 means no cap on the number of cycles.
    while (time_left() && (options_.max_cycles == 0 ||
                           report_.cycles < static_cast<std::uint64_t>(options_.max_cycles))) {
      ++report_.cycles;
      if (!cycle()) break;
    }
    finish();
    // A folder made here by mkdtemp is removed only when the run is clean; a folder given in the
    // options is always kept.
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
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
    // std::string passed by data().
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmorant-real-soak-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    work_ = pattern;
    return true;
  }

  std::string store_path() const { return work_ + "/store/defaults.sqlite3"; }
  std::string child_log() const { return work_ + "/child.log"; }

  // Both bounds are inclusive: pick(0, 99) gives one of 100 values.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void note(const std::string& line) {
    if (options_.verbose)
      std::fprintf(stderr, "[real soak %llu] %s\n", (unsigned long long)options_.seed,
                   line.c_str());
  }

  void problem(const std::string& what) {
    // Each problem is prefixed with the current cycle count, which is 0 before the first cycle and
    // during setup.
    report_.problems.push_back("cycle " + std::to_string(report_.cycles) + ": " + what);
    note("PROBLEM " + what);
  }

  // The service, with faults drawn from `fault_seed` (0: none), on the work folder's data.
  bool start_service(std::uint64_t fault_seed) {
    service_ = std::make_unique<SpawnedProcess>();
    // Port 0 asks for any free port; the port actually used comes from the line the service
    // prints.
    std::vector<std::string> args{options_.devservice_exe, "--port", "0", "--data",
                                  work_ + "/service"};
    if (fault_seed != 0) {
      char rate[32];
      // The rate is formatted with three decimals, so 0.05 is passed as "0.050".
      std::snprintf(rate, sizeof rate, "%.3f", options_.fault_rate);
      args.insert(args.end(), {"--fault-seed", std::to_string(fault_seed), "--fault-rate", rate});
    }
    if (!service_->start(args, STDOUT_FILENO, work_ + "/devservice.log")) {
      problem("cannot start the local service");
      return false;
    }
    // Waits up to 60 s for the service's first line; its absence or any other text means the
    // service did not come up.
    const auto line = service_->line(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    const std::string prefix = "velmorant-devservice listening on ";
    if (!line || !line->starts_with(prefix)) {
      problem("the local service never listened: " + line.value_or("") + "\n" +
              tail_of(work_ + "/devservice.log", 2000));
      return false;
    }
    base_url_ = "http://" + line->substr(prefix.size());
    note("service at " + base_url_ + (fault_seed ? " with faults" : " without faults"));
    return true;
  }

  void stop_service() {
    if (!service_) return;
    service_->signal(SIGTERM);
    // A service that does not end within 30 s is recorded as a problem; the handle is released
    // either way.
    if (!service_->wait_end(std::chrono::seconds(30))) problem("the local service did not end");
    service_.reset();
  }

  std::unique_ptr<SpawnedProcess> start_child(bool final_run) {
    auto child = std::make_unique<SpawnedProcess>();
    // Each child gets a fresh seed from the generator and the next unused token number, so token
    // numbers keep rising across lives; it is told to report on descriptor 3, the number handed to
    // start below.
    std::vector<std::string> args{options_.child_exe, "--child",
                                  "--store",          store_path(),
                                  "--base-url",       base_url_,
                                  "--seed",           std::to_string(rng_()),
                                  "--first-token",    std::to_string(next_token_),
                                  "--report-fd",      "3"};
    if (final_run) args.push_back("--final");
    if (!child->start(args, 3, child_log())) {
      problem("cannot start the child");
      return nullptr;
    }
    return child;
  }

  // What a life of the child said.
  struct Life {
    // ready_length is the length of the text the child started from, as given in its R line.
    bool ready = false;
    std::size_t ready_length = 0;
    bool quit = false;
    bool synced = false;
    std::vector<TypedToken> typed;
    std::vector<std::string> errors;
  };

  // Reads the child's lines until `until` says stop or `deadline` passes.
  void read_lines(SpawnedProcess& child, Life& life, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& until) {
    // `until` is checked before each read, so a condition already met reads nothing; the loop also
    // ends when line() returns nothing by the deadline.
    while (!until()) {
      auto line = child.line(deadline);
      if (!line) return;
      take(*line, life);
    }
  }

  // Report lines: "T <number> <ns>" a typed token, "R <length>" ready, "Q" quit, "S" synced, "E
  // <text>" an error; anything else, including a T line that does not give both numbers, is
  // recorded as an error.
  void take(const std::string& line, Life& life) {
    if (line.starts_with("T ")) {
      TypedToken token;
      if (std::sscanf(line.c_str(), "T %llu %lld",
                      reinterpret_cast<unsigned long long*>(&token.number),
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
    // One roll of 0–99 picks the ending: 0–9 an early SIGKILL, 10–39 a SIGTERM, 40–99 a SIGKILL
    // after typing.
    const int roll = pick(0, 99);
    const bool early = roll < 10;
    const bool terminate = !early && roll < 40;
    if (early) {
      // A kill at a random moment of the start: the store must be as it was.
      read_lines(*child, life, spawned + std::chrono::milliseconds(pick(0, 2500)),
                 [] { return false; });
    } else {
      // Waits up to 120 s for the R line, stopping early on the first error line.
      read_lines(*child, life, spawned + std::chrono::seconds(120),
                 [&] { return life.ready || !life.errors.empty(); });
      if (!life.ready) {
        problem("the child was never ready: " +
                (life.errors.empty() ? std::string("no answer") : life.errors.front()) + "\n" +
                tail_of(child_log(), 3000));
        return false;
      }
      const int kind = pick(0, 99);
      // Typing time: 30% of lives get 200–2000 ms, 45% get 2000–8000 ms, 25% get 8000–16000 ms.
      const int ms = kind < 30 ? pick(200, 2000) : kind < 75 ? pick(2000, 8000) : pick(8000, 16000);
      read_lines(*child, life, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                 [] { return false; });
    }
    // The end time is taken before the signal is sent, so any token stamped before it counts for
    // the kill checks.
    const std::int64_t kill_ns = monotonic_ns();
    child->signal(terminate ? SIGTERM : SIGKILL);
    // The rest of what it wrote, up to the pipe's end.
    read_lines(*child, life, std::chrono::steady_clock::now() + std::chrono::seconds(40),
               [] { return false; });
    // Line reading above ran up to 40 s; the child then gets 10 more seconds to be reaped.
    const auto status = child->wait_end(std::chrono::seconds(10));
    if (!status) {
      problem("the child did not end");
      return false;
    }
    if (terminate) {
      ++report_.sigterms;
      // A SIGTERM must lead to exit status 0 and a Q line; missing either is a problem.
      if (!(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) || !life.quit) {
        problem("after SIGTERM the child ended with " + describe_status(*status) +
                (life.quit ? "" : " and without quitting"));
      }
    } else {
      ++(early ? report_.early_sigkills : report_.sigkills);
      // Any status other than death by SIGKILL means the child ended before the signal reached it.
      if (!(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)) {
        problem("the child ended by itself before the SIGKILL: " + describe_status(*status));
      }
    }
    for (const auto& e : life.errors) problem("the child reported: " + e);
    check_child_log();
    // The child must start from exactly the text the previous check stored in base_, compared here
    // by length.
    if (life.ready && life.ready_length != base_.size()) {
      problem("the child started from a text of " + std::to_string(life.ready_length) +
              " bytes; the store held " + std::to_string(base_.size()));
    }
    report_.tokens += life.typed.size();
    // Checked before next_token_ moves on, while life.typed still holds this life's tokens in
    // order.
    check_store(life, terminate, kill_ns);
    for (const auto& t : life.typed) next_token_ = std::max(next_token_, t.number + 1);
    note(std::string(terminate ? "SIGTERM"
                     : early   ? "early SIGKILL"
                               : "SIGKILL") +
         " after " + std::to_string(life.typed.size()) + " tokens; the store holds " +
         std::to_string(base_.size()) + " bytes");
    // The run stops once 20 problems have been collected.
    return report_.problems.size() < 20;
  }

  // A sanitizer's report in what the children wrote since the last look.
  void check_child_log() {
    std::ifstream in(child_log(), std::ios::binary);
    // Starts where the last look stopped, so each report line is examined only once across lives.
    in.seekg(static_cast<std::streamoff>(log_seen_));
    std::string line;
    while (std::getline(in, line)) {
      // Adds one for the newline that getline consumes but does not return.
      log_seen_ += line.size() + 1;
      if (line.find("runtime error:") != std::string::npos ||
          line.find("ERROR: AddressSanitizer") != std::string::npos ||
          line.find("WARNING: ThreadSanitizer") != std::string::npos) {
        problem("a sanitizer report: " + line);
      }
    }
  }

  // After a SIGKILL at `end_ns` the rules above; after SIGTERM, every token.
  void check_store(const Life& life, bool terminated, std::int64_t end_ns) {
    const StoreView view = read_store(store_path());
    // A store file whose name holds "unreadable" counts as a problem.
    for (const auto& entry : std::filesystem::directory_iterator(work_ + "/store")) {
      if (entry.path().filename().string().find("unreadable") != std::string::npos) {
        problem("the store was unreadable and was put aside");
      }
    }
    if (!view.opened) {
      problem("the store cannot be opened");
      return;
    }
    // With no session nothing can have been saved for this life; typed tokens then are a problem,
    // and the next life must start from an empty text.
    if (!view.session) {
      if (!life.typed.empty()) problem("tokens were typed, yet no session is stored");
      base_.clear();
      return;
    }
    // The session seen first is remembered; any later different session is a problem.
    if (session_ && *session_ != view.session->session) problem("the session changed");
    session_ = view.session->session;
    if (view.note_found && !view.record) {
      problem("the stored note does not parse");
      return;
    }
    const std::string content = view.record ? view.record->content : std::string();
    // k is the number of this life's tokens that the stored text holds after base_; nullopt when
    // the text is not one the children typed.
    const auto k = typed_prefix(content, base_, life.typed);
    if (!k) {
      problem("the store holds a text that was never typed");
      return;
    }
    // After SIGTERM every typed token must be stored; after a SIGKILL the requirement comes from
    // required_after_kill with the kill time.
    const std::size_t required =
        terminated ? life.typed.size() : required_after_kill(life.typed, end_ns);
    report_.required += required;
    // With 10 tokens typed, 7 required and k of 5, edits_lost grows by 2 and the first missing
    // token is typed[5].
    if (*k < required) {
      report_.edits_lost += required - *k;
      problem("edits lost: the store holds " + std::to_string(*k) + " of the " +
              std::to_string(life.typed.size()) + " tokens typed, " + std::to_string(required) +
              " required (first missing: t" + std::to_string(life.typed[*k].number) + ", " +
              std::to_string((end_ns - life.typed[*k].at_ns) / kMs) + " ms before the end)");
    } else if (!terminated) {
      report_.beyond_required += *k - required;
    }
    // Tracks the largest age at the kill of the first token that was not stored.
    if (!terminated && *k < life.typed.size()) {
      report_.oldest_unsaved_ms =
          std::max(report_.oldest_unsaved_ms, (end_ns - life.typed[*k].at_ns) / kMs);
    }
    // The stored text becomes what the next life must start from.
    base_ = content;
  }

  // Faults off, one life that types a little and syncs once; then service, store and the last
  // typed text agree.
  void finish() {
    stop_service();
    // Seed 0 starts the new service without faults.
    if (!start_service(0)) return;
    auto child = start_child(true);
    if (!child) return;
    Life life;
    // Up to 240 s for the Q line or a first error, then up to 10 s more for what remains on the
    // pipe.
    read_lines(*child, life, std::chrono::steady_clock::now() + std::chrono::seconds(240),
               [&] { return life.quit || !life.errors.empty(); });
    read_lines(*child, life, std::chrono::steady_clock::now() + std::chrono::seconds(10),
               [] { return false; });
    const auto status = child->wait_end(std::chrono::seconds(10));
    // The last life must exit with status 0 and send both Q and S.
    if (!status || !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) || !life.quit ||
        !life.synced) {
      problem("the last life did not sync and quit: " +
              (life.errors.empty() ? (status ? describe_status(*status) : "no end")
                                   : life.errors.front()) +
              "\n" + tail_of(child_log(), 3000));
      stop_service();
      return;
    }
    check_child_log();
    report_.final_tokens = life.typed.size();
    report_.tokens += life.typed.size();
    // The expected last text is the stored base with each of this life's tokens appended in order.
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
    // A stored note still marked dirty means some change never reached the service.
    if (view.record->dirty) problem("at the end the stored note is not clean");

    auto http = std::make_shared<core::FfiHttpCapability>(
        std::make_shared<shell::URLSessionHttpCallback>());
    // The capability's request line is not what the soak reports.
    const core::LogSink previous = core::set_log_sink([](std::string_view) {});
    // Fetches the service's copy using the auth token from the stored session.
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
  std::unique_ptr<SpawnedProcess> service_;
  // Token numbers start at 1 and only grow, as each cycle raises this past every token it saw.
  std::uint64_t next_token_ = 1;
  std::string base_;          // the stored text the next life starts from
  std::size_t log_seen_ = 0;  // bytes of the children's log already looked at
  // The first session any check found.
  std::optional<std::string> session_;
};

}  // namespace

RealSoakReport run_real_soak(const RealSoakOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  Driver driver(options);
  return driver.run();
}

// SIGKILLs in the summary count early and later kills together; text beyond the 512-byte buffer is
// cut off by snprintf.
std::string summary(const RealSoakReport& r) {
  char text[512];
  std::snprintf(text, sizeof text,
                "seed=%llu cycles=%llu tokens=%llu SIGKILLs=%llu (early %llu) SIGTERMs=%llu "
                "required=%llu stored-beyond-required=%llu oldest-unsaved-at-a-SIGKILL=%lld ms "
                "final-tokens=%llu edits lost: %llu problems: %zu",
                (unsigned long long)r.seed, (unsigned long long)r.cycles,
                (unsigned long long)r.tokens, (unsigned long long)(r.sigkills + r.early_sigkills),
                (unsigned long long)r.early_sigkills, (unsigned long long)r.sigterms,
                (unsigned long long)r.required, (unsigned long long)r.beyond_required,
                (long long)r.oldest_unsaved_ms,
                (unsigned long long)r.final_tokens, (unsigned long long)r.edits_lost,
                r.problems.size());
  return text;
}

}  // namespace notes::real_soak
