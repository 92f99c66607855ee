// Notes end to end: two devices of one account, each the whole program in a process of its own
// (the real core, application and services, the shell offscreen, its own HOME and SQLite store),
// driven as their users through the device program's commands
// (shell/testing/notes_device_main.cpp), and the local service on loopback in this process,
// where the test holds an answer and reads the note.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/auth/records.h"
#include "app/notes/record.h"
#include "devservice/server.h"
#include "devservice/service.h"
#include "shell/services/kv_store_callback_impl.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The bound of any one step on a loaded machine under the sanitizers.
constexpr std::chrono::seconds kStepBound{120};

const std::string kSession(64, 'd');

// What a device shows: the note's text area and the sync item.
struct Shown {
  bool read_only = false;
  bool busy = false;
  std::string sync_title;
  std::string text;
};

// The SQLite file of the store of the device whose HOME is `home`.
std::string store_path_of(const fs::path& home) {
  return (home / "config/velmorant/defaults.sqlite3").string();
}

// A device signed in to the session (its store holds the credentials, as after a login with
// the pairing code) and holding no note yet.
void sign_in(const fs::path& home) {
  const std::string path = store_path_of(home);
  fs::create_directories(fs::path(path).parent_path());
  shell::KvStoreCallbackImpl store(shell::KvStoreOptions{path});
  const auto blob =
      auth::write_auth_session(auth::AuthSession{kSession, devservice::token_of(kSession)});
  ASSERT_TRUE(blob.has_value());
  ASSERT_TRUE(store.kv_set(auth::kAuthSessionKey, core::Bytes(blob->begin(), blob->end())));
}

// One device: the device program with a HOME, XDG folders and TMPDIR of its own, commands on
// its standard input and answers on its standard output; its log is appended to
// `home`/log.txt. Killed and reaped if still running when it goes.
class Device {
 public:
  Device(fs::path home, const std::string& service_url) : home_(std::move(home)) {
    for (const char* folder : {"config", "tmp", "runtime"}) fs::create_directories(home_ / folder);
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
          entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("DBUS_", 0) == 0 ||
          entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("VELMORANT_", 0) == 0) {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
    env.push_back("XDG_STATE_HOME=" + (home_ / "state").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home_ / "runtime").string());
    env.push_back("TMPDIR=" + (home_ / "tmp").string());
    // No session bus: a socket in its own folder that nothing serves.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                  (home_ / "runtime/no-session-bus").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("VELMORANT_TEST_SERVICE_URL=" + service_url);

    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    const std::string log = (home_ / "log.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = NOTES_DEVICE_EXE;
    char* argv[] = {program.data(), nullptr};
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }

  ~Device() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }

  bool running() const { return pid_ > 0; }
  std::string store_path() const { return store_path_of(home_); }
  std::string log() const {
    std::string text;
    FILE* f = std::fopen((home_ / "log.txt").c_str(), "r");
    if (f == nullptr) return text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
  }

  // Sends a command and returns its answer (without "device: "), nullopt when none came in time.
  std::optional<std::string> ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return std::nullopt;
    }
    const auto deadline = Clock::now() + kStepBound;
    while (true) {
      for (std::size_t end = buffer_.find('\n'); end != std::string::npos;
           end = buffer_.find('\n')) {
        std::string answer = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        constexpr std::string_view kPrefix = "device: ";
        if (answer.rfind(kPrefix, 0) == 0) return answer.substr(kPrefix.size());
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // `command` "brief": the text's length in place of the text.
  std::optional<Shown> shown(const std::string& command = "state") {
    const auto answer = ask(command);
    if (!answer || answer->rfind("state ", 0) != 0 || *answer == "state none") return std::nullopt;
    const std::size_t tab = answer->find('\t');
    if (tab == std::string::npos || tab < 11) return std::nullopt;
    Shown s;
    s.read_only = (*answer)[6] == '1';
    s.busy = (*answer)[8] == '1';
    s.sync_title = answer->substr(10, tab - 10);
    s.text = answer->substr(tab + 1);
    return s;
  }

  // Asks for the state until `wanted` holds, at most kStepBound; the last state seen.
  std::optional<Shown> wait_shown(const std::function<bool(const Shown&)>& wanted,
                                  const std::string& command = "state") {
    std::optional<Shown> last;
    const auto deadline = Clock::now() + kStepBound;
    while (Clock::now() < deadline) {
      last = shown(command);
      if (last && wanted(*last)) return last;
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 20);
    }
    return last;
  }

  // SIGTERM, as the session's end sends it, then the wait for the exit; the wait status.
  std::optional<int> end() {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kStepBound;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return status;
      }
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 20);
    }
    return std::nullopt;
  }

 private:
  fs::path home_;
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

std::optional<notes::NoteRecord> stored_note(const std::string& store_path) {
  shell::KvStoreCallbackImpl store(shell::KvStoreOptions{store_path});
  std::optional<core::Bytes> value;
  if (!store.kv_get(notes::note_key(kSession), value) || !value) return std::nullopt;
  return notes::read_note_record(
      std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
}

bool wait_for(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kStepBound;
  while (Clock::now() < deadline) {
    if (done()) return true;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 20);
  }
  return done();
}

std::size_t count_of(const devservice::NotesEndpoints& notes, const std::string& method) {
  std::size_t n = 0;
  for (const auto& entry : notes.request_log()) n += entry.method == method ? 1 : 0;
  return n;
}

// The local service on loopback in this process, keeping its request log (the tests count the
// note requests), and a folder for the devices' homes, removed at the end.
class NotesEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/velmorant-notes-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root = folder;
    ASSERT_TRUE(server.start(0));
  }
  void TearDown() override {
    server.stop();
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
  static devservice::Service::Options keeping_requests() {
    devservice::Service::Options options;
    options.keep_requests = true;
    return options;
  }

  fs::path root;
  devservice::Service service{keeping_requests()};
  devservice::Server server{service};
  const std::string token = devservice::token_of(kSession);
};

// Device 2 joins while the service is slow to answer its first GET and its user types at
// once: the text area takes nothing until device 1's note has come, no PUT goes out before,
// and device 1's note survives on the service and on both devices. Device 2's later edits sync
// as usual.
TEST_F(NotesEndToEndTest, ADeviceWhoseFirstGetIsHeldTakesNoTypingUntilTheNoteHasCome) {
  const std::string kDeviceOne = "device one's note: keep me";
  const std::string kDeviceTwoLater = ", and device two's line";

  // Device 1 shows the (empty) note once the service has answered, and types.
  sign_in(root / "one");
  Device one(root / "one", server.base_url());
  ASSERT_TRUE(one.running());
  auto d1 = one.wait_shown([](const Shown& s) { return !s.read_only; });
  ASSERT_TRUE(d1 && !d1->read_only) << one.log();
  ASSERT_EQ(one.ask("type " + kDeviceOne), "typed");
  ASSERT_TRUE(wait_for([&] {
    const auto note = service.notes().note(token);
    return note && note->content == kDeviceOne;
  })) << one.log();
  ASSERT_EQ(service.notes().note(token)->version, 1u);

  // Device 2 joins; the service holds its first GET.
  service.notes().push_fault("GET", devservice::NoteFault{devservice::NoteFault::Kind::hold});
  sign_in(root / "two");
  Device two(root / "two", server.base_url());
  ASSERT_TRUE(two.running());
  ASSERT_TRUE(wait_for([&] { return count_of(service.notes(), "GET") == 2; })) << two.log();
  auto d2 = two.wait_shown([](const Shown&) { return true; });
  ASSERT_TRUE(d2.has_value()) << two.log();
  // What its user sees while the note loads: an empty read-only text area and the sync item
  // busy.
  EXPECT_TRUE(d2->read_only);
  EXPECT_TRUE(d2->busy);
  EXPECT_EQ(d2->sync_title, "Sync");
  EXPECT_EQ(d2->text, "");
  ASSERT_EQ(two.ask("type device two typed this"), "typed");
  d2 = two.shown();
  ASSERT_TRUE(d2.has_value());
  EXPECT_EQ(d2->text, "");

  // The answer comes: device 1's note is shown, editable, and nothing was sent over it.
  service.release_held();
  d2 = two.wait_shown([&](const Shown& s) { return !s.read_only && s.text == kDeviceOne; });
  ASSERT_TRUE(d2 && !d2->read_only) << two.log();
  EXPECT_EQ(d2->text, kDeviceOne);
  EXPECT_FALSE(d2->busy);
  EXPECT_EQ(count_of(service.notes(), "PUT"), 1u);
  EXPECT_EQ(service.notes().note(token)->content, kDeviceOne);
  EXPECT_EQ(service.notes().note(token)->version, 1u);

  // Device 2's later edit syncs as usual, on the version it was shown.
  ASSERT_EQ(two.ask("type " + kDeviceTwoLater), "typed");
  ASSERT_TRUE(wait_for([&] {
    const auto note = service.notes().note(token);
    return note && note->version == 2u;
  })) << two.log();
  EXPECT_EQ(service.notes().note(token)->content, kDeviceOne + kDeviceTwoLater);
  // The service has the edit before device 2 has its answer: its store takes the new version
  // once the answer has come.
  ASSERT_TRUE(wait_for([&] {
    const auto note = stored_note(two.store_path());
    return note && note->base_version == 2u && !note->dirty;
  })) << two.log();
  const auto puts = service.notes().request_log();
  ASSERT_FALSE(puts.empty());
  EXPECT_EQ(puts.back().method, "PUT");
  EXPECT_EQ(puts.back().base_version, std::optional<std::uint64_t>(1));

  // Device 1 syncs and shows it.
  d1 = one.wait_shown([](const Shown& s) { return !s.busy; });
  ASSERT_EQ(one.ask("sync"), "synced");
  d1 = one.wait_shown([&](const Shown& s) { return s.text == kDeviceOne + kDeviceTwoLater; });
  ASSERT_TRUE(d1.has_value());
  EXPECT_EQ(d1->text, kDeviceOne + kDeviceTwoLater);

  // Both stores hold the note as the service has it.
  ASSERT_TRUE(one.wait_shown([](const Shown& s) { return !s.busy; }).has_value());
  const auto end_one = one.end();
  const auto end_two = two.end();
  ASSERT_TRUE(end_one.has_value() && WIFEXITED(*end_one)) << one.log();
  ASSERT_TRUE(end_two.has_value() && WIFEXITED(*end_two)) << two.log();
  const auto note_one = stored_note(one.store_path());
  const auto note_two = stored_note(two.store_path());
  ASSERT_TRUE(note_one.has_value());
  ASSERT_TRUE(note_two.has_value());
  EXPECT_EQ(note_one->content, kDeviceOne + kDeviceTwoLater);
  EXPECT_EQ(note_two->content, kDeviceOne + kDeviceTwoLater);
  EXPECT_FALSE(note_one->dirty);
  EXPECT_FALSE(note_two->dirty);
  EXPECT_EQ(note_one->base_version, 2u);
  EXPECT_EQ(note_two->base_version, 2u);
}

// A freshly paired device whose first GETs fail (the service drops the connection, then
// answers 503 while it restarts) shows an empty read-only note with "Retry sync", and shows the
// account's note by itself once the service answers: nothing pressed, nothing sent before.
TEST_F(NotesEndToEndTest, ADeviceWhoseFirstGetsFailShowsTheNoteOnceTheServiceAnswers) {
  const std::string kNote = "the account's note, written elsewhere";
  const std::string body = R"({"content":")" + kNote + R"(","base_version":0})";
  const auto put = service.notes().handle(
      "PUT", "/macos/notes/me",
      {{"authorization", "Bearer " + token}, {"content-type", "application/json"}}, body);
  ASSERT_EQ(put.status, 200) << put.body;

  using Fault = devservice::NoteFault;
  service.notes().push_fault("GET", Fault{Fault::Kind::drop_before});
  service.notes().push_fault("GET", Fault{Fault::Kind::status, 503});
  sign_in(root / "device");
  Device device(root / "device", server.base_url());
  ASSERT_TRUE(device.running());
  // Between tries: an empty read-only text area and Retry sync.
  auto shown = device.wait_shown([](const Shown& s) { return s.sync_title == "Retry sync"; });
  ASSERT_TRUE(shown && shown->sync_title == "Retry sync") << device.log();
  EXPECT_TRUE(shown->read_only);
  EXPECT_FALSE(shown->busy);
  EXPECT_EQ(shown->text, "");

  // The service answers the third GET: the note is shown and takes typing, nothing pressed.
  shown = device.wait_shown([&](const Shown& s) { return !s.read_only && s.text == kNote; });
  ASSERT_TRUE(shown && !shown->read_only) << device.log();
  EXPECT_EQ(shown->sync_title, "Sync");
  EXPECT_GE(count_of(service.notes(), "GET"), 3u);
  EXPECT_EQ(count_of(service.notes(), "PUT"), 1u);
  EXPECT_EQ(service.notes().note(token)->content, kNote);
  EXPECT_EQ(device.log().find("on_sync"), std::string::npos);

  ASSERT_EQ(device.ask("type , edited"), "typed");
  ASSERT_TRUE(wait_for([&] {
    const auto note = service.notes().note(token);
    return note && note->version == 2u;
  })) << device.log();
  EXPECT_EQ(service.notes().note(token)->content, kNote + ", edited");
  const auto requests = service.notes().request_log();
  EXPECT_EQ(requests.back().base_version, std::optional<std::uint64_t>(1));

  const auto ended = device.end();
  ASSERT_TRUE(ended.has_value() && WIFEXITED(*ended)) << device.log();
}

// A note over the service's limit, stored unsent by an earlier run: the service refuses it with
// 413 and the device says so, keeps it, and does not send it again; Sync asks for the
// service's note only. Once its user has made it fit, it syncs.
TEST_F(NotesEndToEndTest, ANoteOverTheServicesLimitSaysSoAndIsSentAgainOnlyOnceEdited) {
  const std::string kLine = "a line of a note that has grown larger than the service takes\n";
  // The PUT's body just over the limit (a line break takes two bytes there), so that the
  // service's note endpoint is the one that refuses it.
  std::string large;
  for (std::size_t body = 0; body <= service.notes().body_limit(); body += kLine.size() + 1) {
    large += kLine;
  }
  const std::string kFits = "short enough now";

  sign_in(root / "device");
  {
    shell::KvStoreCallbackImpl store(shell::KvStoreOptions{store_path_of(root / "device")});
    const auto record = notes::write_note_record(notes::NoteRecord{large, 0, 1, true});
    ASSERT_TRUE(record.has_value());
    ASSERT_TRUE(store.kv_set(notes::note_key(kSession), *record));
  }
  Device device(root / "device", server.base_url());
  ASSERT_TRUE(device.running());
  // The first status the sync item settles on after the GET and the PUT.
  auto shown = device.wait_shown(
      [](const Shown& s) { return !s.read_only && !s.busy && s.sync_title != "Sync"; }, "brief");
  ASSERT_TRUE(shown.has_value()) << device.log();
  ASSERT_EQ(shown->sync_title, "Note too large to sync") << device.log();
  EXPECT_EQ(shown->text, std::to_string(large.size()));
  auto requests = service.notes().request_log();
  ASSERT_EQ(count_of(service.notes(), "PUT"), 1u);
  EXPECT_EQ(requests.back().method, "PUT");
  EXPECT_EQ(requests.back().status, 413);
  EXPECT_FALSE(service.notes().note(token).has_value());
  auto stored = stored_note(device.store_path());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->content, large);
  EXPECT_TRUE(stored->dirty);

  // Sync: the service's note is asked for, the refused one not sent again.
  ASSERT_EQ(device.ask("sync"), "synced");
  ASSERT_TRUE(wait_for([&] { return count_of(service.notes(), "GET") == 2; })) << device.log();
  shown = device.wait_shown(
      [](const Shown& s) { return !s.busy && s.sync_title == "Note too large to sync"; },
      "brief");
  ASSERT_TRUE(shown && shown->sync_title == "Note too large to sync") << device.log();
  EXPECT_EQ(count_of(service.notes(), "PUT"), 1u);

  // Made to fit by its user, the note is sent and syncs.
  ASSERT_EQ(device.ask("replace " + kFits), "typed");
  ASSERT_TRUE(wait_for([&] {
    const auto note = service.notes().note(token);
    return note && note->content == kFits;
  })) << device.log();
  shown = device.wait_shown([](const Shown& s) { return !s.busy && s.sync_title == "Sync"; });
  ASSERT_TRUE(shown.has_value()) << device.log();
  EXPECT_EQ(shown->sync_title, "Sync");
  EXPECT_EQ(shown->text, kFits);
  const auto ended = device.end();
  ASSERT_TRUE(ended.has_value() && WIFEXITED(*ended)) << device.log();
  stored = stored_note(device.store_path());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->content, kFits);
  EXPECT_FALSE(stored->dirty);
}

}  // namespace
