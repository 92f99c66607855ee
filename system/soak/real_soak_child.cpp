// The real-process soak's child: the application on `AppHarness` over the shell's SQLite store
// and libcurl HTTP service, typing numbered tokens into the home screen's text area with
// seeded pauses. SIGTERM is read through a self-pipe and closes the home window, as the shell
// does, so the close saves the note before the application quits.
//
// Lines written to the report pipe (one write each, so a kill never leaves half a line):
//   "R <length>"        ready: the text area shows the stored note (of this many bytes)
//   "T <number> <ns>"   about to type token <number>, at CLOCK_MONOTONIC <ns>
//   "S"                 (final run) the manual sync ended with the engine idle
//   "Q"                 the close saved and the application quit
//   "E <what>"          something the driver must count as a fault
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "app/auth/records.h"
#include "app/notes/record.h"
#include "app/notes/rules.h"
#include "system/soak/real_soak.h"
#include "app/testing/app_harness.h"
#include "shell/services/kv_store_callback_impl.h"
#include "shell/services/url_session_http_callback.h"

namespace notes::real_soak {
namespace {

using std::chrono::milliseconds;

constexpr const char* kHomeTitle = "Velmorant - Home";
constexpr auto kStartBound = std::chrono::seconds(90);  // a sanitized build on a loaded machine

int g_signal_pipe[2] = {-1, -1};

void on_terminate(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

class Child {
 public:
  explicit Child(const ChildOptions& options)
      : options_(options),
        rng_(options.seed),
        next_token_(options.first_token),
        kv_(std::make_shared<shell::KvStoreCallbackImpl>(
            shell::KvStoreOptions{options.store_path, std::chrono::milliseconds(5000)})),
        http_(std::make_shared<shell::URLSessionHttpCallback>()) {}

  [[noreturn]] void run() {
    app::testing::HarnessOptions harness_options;
    harness_options.app = app::AppOptions{options_.base_url};
    harness_options.kv = kv_;
    harness_options.http = http_;
    harness_ = std::make_unique<app::testing::AppHarness>(std::move(harness_options));
    app::testing::AppHarness& h = *harness_;

    if (!session()) {
      if (!h.wait_until(
              [&] { return h.window_titles() == std::vector<std::string>{"Velmorant - Login"}; },
              kStartBound)) {
        fail("the login window never came");
      }
      if (!h.click("login-root-start-without-auth")) fail("no new-session button");
    }
    if (!h.wait_until([&] { return h.window_titles() == std::vector<std::string>{kHomeTitle}; },
                      kStartBound)) {
      fail("the home window never came");
    }
    const auto current = session();
    if (!current) fail("no session stored at home");
    // What the text area must show before any typing: the stored note.
    std::string text;
    std::optional<core::Bytes> stored;
    if (!kv_->kv_get(note_key(current->session), stored)) fail("the store cannot be read");
    if (stored) {
      const auto record = read_note_record(
          std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
      if (!record) fail("the stored note is unreadable");
      text = record->content;
    }
    std::optional<core::ElementId> area;
    if (!h.wait_until(
            [&] {
              area = h.only_in_window(kHomeTitle, "nativetextarea");
              if (area && h.model().read_only(*area)) {
                // No note stored (a kill right after the new session was made): the text area
                // takes typing once the service has answered; a failed answer is asked again.
                const auto title = h.label("home-sync");
                if (title == "Retry sync" || title == "Offline") h.activate("home-sync");
                return false;
              }
              return area && h.model().value(*area).value_or("") == text;
            },
            kStartBound)) {
      fail("the text area never showed the stored note");
    }
    report("R " + std::to_string(text.size()));

    if (options_.final_run) final_life(*area, std::move(text));
    type_until_terminated(*area, std::move(text));
  }

 private:
  std::optional<auth::AuthSession> session() {
    std::optional<core::Bytes> value;
    if (!kv_->kv_get(auth::kAuthSessionKey, value) || !value) return std::nullopt;
    return auth::read_auth_session(
        std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
  }

  void report(const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(options_.report_fd, out.data(), out.size());
  }

  [[noreturn]] void fail(const std::string& what) {
    report("E " + what);
    std::fflush(stderr);
    ::_exit(3);
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void type_one(core::ElementId area, std::string& text) {
    const std::uint64_t number = next_token_++;
    text += token_text(number);
    // Reported before it is typed: a token the store may hold is always one the driver knows.
    report("T " + std::to_string(number) + " " + std::to_string(monotonic_ns()));
    harness_->input_to(area, text);
  }

  // Waits `pause`, or less when SIGTERM comes; whether it came.
  bool terminated_within(milliseconds pause) {
    pollfd p{g_signal_pipe[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + pause;
    while (true) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  // Bursts of tokens a short moment apart, then a pause well past the debounce. Pauses stay
  // clear of 600 ms on both sides, so the driver's rules never hinge on the event's delivery.
  [[noreturn]] void type_until_terminated(core::ElementId area, std::string text) {
    while (true) {
      const int kind = pick(0, 99);
      const int burst = kind < 50 ? pick(1, 5) : kind < 85 ? pick(5, 20) : pick(30, 80);
      for (int i = 0; i < burst; ++i) {
        type_one(area, text);
        if (terminated_within(milliseconds(pick(30, 300)))) close_and_quit();
      }
      if (terminated_within(milliseconds(pick(850, 2500)))) close_and_quit();
    }
  }

  // As the shell on SIGTERM: close the main window; the close saves, then quits.
  [[noreturn]] void close_and_quit() {
    app::testing::AppHarness& h = *harness_;
    if (!h.close(kHomeTitle)) fail("no home window to close");
    if (!h.wait_until([&] { return h.calls_starting("quit") > 0; }, std::chrono::seconds(20))) {
      fail("the close never quit");
    }
    report("Q");
    std::fflush(stderr);
    ::_exit(0);
  }

  std::uint8_t sync_status() { return harness_->state().sync_status; }

  // A few tokens, then the engine goes idle (faults are off now), one manual sync, a close.
  [[noreturn]] void final_life(core::ElementId area, std::string text) {
    app::testing::AppHarness& h = *harness_;
    const int count = pick(2, 6);
    for (int i = 0; i < count; ++i) {
      type_one(area, text);
      (void)terminated_within(milliseconds(pick(30, 300)));
    }
    // Past the debounce: its pass has begun, so idle below means it ended.
    (void)terminated_within(milliseconds(1200));
    const auto shown = [&] { return h.state().note_text == text; };
    if (!h.wait_until([&] { return shown() && sync_status() == kIdle; },
                      std::chrono::seconds(60))) {
      fail("the engine never went idle after the last tokens");
    }
    // Sync: the item is enabled again once the pass has gone from syncing back to idle.
    if (!h.activate("home-sync")) fail("no sync item");
    (void)h.wait_until([&] { return sync_status() == kSyncing; }, std::chrono::seconds(2));
    if (!h.wait_until([&] { return shown() && sync_status() == kIdle; },
                      std::chrono::seconds(60))) {
      fail("the manual sync never ended idle");
    }
    report("S");
    close_and_quit();
  }

  ChildOptions options_;
  std::mt19937_64 rng_;
  std::uint64_t next_token_;
  std::shared_ptr<shell::KvStoreCallbackImpl> kv_;
  std::shared_ptr<shell::URLSessionHttpCallback> http_;
  std::unique_ptr<app::testing::AppHarness> harness_;
};

}  // namespace

void run_child(const ChildOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) ::_exit(4);
  struct sigaction action {};
  action.sa_handler = on_terminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  Child child(options);
  child.run();
}

}  // namespace notes::real_soak
