/*
 * Tests the service in-process and over HTTP, and tests the executable as a child process.
 * In-process tests call handle directly and capture log lines through Options.log. HTTP tests
 * start a Server on any free port and use an httplib client. Process tests spawn the executable
 * with posix_spawn, read its listening line from a pipe and end it by signal. Login, the request
 * log, scripting, Range handling, port conflicts and the fault-seed options each have their own
 * test.
 */
#include "devservice/service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/auth/auth.h"
#include "devservice/server.h"
#include "updater/testing/temp_root.h"

// Passed to posix_spawn so the child inherits this test's environment.
extern char** environ;

namespace devservice {
namespace {

// 64 zero digits: a valid session by the service's rule.
const std::string kSession(64, '0');

// Log lines may come from server threads, so the vector is guarded.
struct Logged {
  std::mutex mutex;
  std::vector<std::string> lines;
};

Service::Options capturing(Logged& logged) {
  Service::Options options;
  // The lambda keeps a reference, so the Logged must outlive every Service built from these
  // options.
  options.log = [&logged](std::string_view line) {
    std::lock_guard lock(logged.mutex);
    logged.lines.emplace_back(line);
  };
  return options;
}

ServiceRequest post_login(std::string body) {
  return ServiceRequest{"POST", std::string(kLoginPath), {{"content-type", "application/json"}},
                        std::move(body)};
}

TEST(DevserviceTest, LoginAnswersTheTokenTheAppDerivesAndRefusesBadBodies) {
  Logged logged;
  Service service(capturing(logged));
  const ServiceAnswer ok = service.handle(post_login(R"({"session":")" + kSession + R"("})"));
  EXPECT_EQ(ok.status, 200);
  // The service's token must match the app's own derivation for the same session.
  EXPECT_EQ(ok.body, R"({"auth_token":")" + auth::token_for_session(kSession) + R"("})");
  // A fixed value, so a change to the hash or the encoding fails here even if both sides change
  // together.
  EXPECT_EQ(token_of(kSession), "YOBb0bGVry-UES-nGXpciCiQWIQM58bflpN1a8YlD1U");

  struct Case {
    std::string body;
    std::uint16_t status;
  };
  // An empty body, a short uppercase session, a duplicated key, trailing text after the object, a
  // missing field, and a body just over the login limit, which alone gets 413.
  const Case cases[] = {
      {"", 400},
      {R"({"session":"ABC"})", 400},
      {R"({"session":")" + kSession + R"(","session":")" + kSession + R"("})", 400},
      {R"({"session":")" + kSession + R"("} x)", 400},
      {R"({"other":1})", 400},
      {R"({"session":")" + kSession + R"(","pad":")" + std::string(kLoginBodyLimit, 'x') +
           R"("})",
       413},
  };
  for (const Case& c : cases) {
    const ServiceAnswer a = service.handle(post_login(c.body));
    EXPECT_EQ(a.status, c.status) << c.body.substr(0, 80);
    EXPECT_TRUE(a.body.starts_with(R"({"error":")")) << a.body;
  }
  EXPECT_EQ(service.handle({"GET", "/nowhere", {}, ""}).status, 404);
  // The login path with another method is 405, not 404.
  EXPECT_EQ(service.handle({"GET", std::string(kLoginPath), {}, ""}).status, 405);

  // One line per request, none with the session or the token.
  std::lock_guard lock(logged.mutex);
  // Six cases plus the good login, the 404 and the 405 make nine lines.
  EXPECT_EQ(logged.lines.size(), std::size(cases) + 3);
  EXPECT_EQ(logged.lines[0], "velmorant-devservice: POST /macos/auth/login 200");
  for (const auto& line : logged.lines) {
    EXPECT_EQ(line.find(kSession), std::string::npos) << line;
    EXPECT_EQ(line.find(token_of(kSession)), std::string::npos) << line;
  }
}

TEST(DevserviceTest, ServesLoopbackOnlyWithRecordedRequestsAndScriptedAnswers) {
  Logged logged;
  Service::Options options = capturing(logged);
  options.keep_requests = true;
  Service service(options);
  Server server(service);
  // Port 0 lets the server pick a free port, which port() then reports.
  ASSERT_TRUE(server.start(0));
  // Two scripts for the same route, used in order by the first two POSTs; the third POST reaches
  // the real login.
  service.script("POST", std::string(kLoginPath), {401, R"({"error":"no"})"});
  service.script("POST", std::string(kLoginPath), {200, "", Delivery::drop});

  httplib::Client client("127.0.0.1", server.port());
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  const std::string body = R"({"session":")" + kSession + R"("})";
  auto rejected = client.Post(std::string(kLoginPath), body, "application/json");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->status, 401);
  auto dropped = client.Post(std::string(kLoginPath), body, "application/json");
  // A dropped answer may surface as no result or as a broken one; the check only rules out a
  // complete 200 with a body.
  EXPECT_FALSE(dropped && dropped->status == 200 && !dropped->body.empty());
  auto ok = client.Post(std::string(kLoginPath), body, "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"auth_token":")" + token_of(kSession) + R"("})");

  const auto requests = service.requests();
  // Scripted and dropped requests are recorded like any other.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, body);
  bool has_content_type = false;
  for (const auto& [name, value] : requests[0].headers) {
    // requests[0] is the scripted 401 call; its body and headers are recorded all the same.
    has_content_type |= (name == "Content-Type" && value == "application/json");
  }
  EXPECT_TRUE(has_content_type);

  // Bound to 127.0.0.1 alone: another loopback address of this machine is refused.
  httplib::Client other("127.0.0.2", server.port());
  other.set_connection_timeout(2);
  EXPECT_FALSE(other.Get("/"));
}

// What a run of GETs of the note got: the status, or 0 for no usable answer.
std::vector<int> note_statuses(int port, int count) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  // Each GET carries the bearer token the service derives from kSession.
  const httplib::Headers headers{{"authorization", "Bearer " + token_of(kSession)}};
  std::vector<int> statuses;
  for (int i = 0; i < count; ++i) {
    auto answer = client.Get(std::string(kNotesPath), headers);
    // A request with no answer counts as 0, so a run always yields count entries.
    statuses.push_back(answer ? answer->status : 0);
  }
  return statuses;
}

// The service serves no byte ranges: a request with a Range header gets the whole answer with
// status 200, never a part of it under a status that says it is whole.
TEST(DevserviceTest, ARangeRequestGetsTheWholeAnswer) {
  updater::testing::TempRoot data;
  const std::filesystem::path releases = std::filesystem::path(data.path()) / "releases";
  std::filesystem::create_directories(releases);
  // 100,000 bytes with a letter at every 97th position, so any range of it differs from the whole;
  // at i = 97 the letter is 'a' + 19.
  std::string archive(100'000, 'z');
  for (std::size_t i = 0; i < archive.size(); i += 97) archive[i] = static_cast<char>('a' + i % 26);
  std::ofstream(releases / "a.zip", std::ios::binary) << archive;
  const std::string latest = R"({"version":"0.1.0.38"})";
  std::ofstream(releases / "latest.json", std::ios::binary) << latest;

  Logged logged;
  Service::Options options = capturing(logged);
  // Releases then come from the data folder's releases subfolder, where the archive was written.
  options.data_dir = std::filesystem::path(data.path());
  Service service(options);
  ASSERT_TRUE(service.load());
  Server server(service);
  ASSERT_TRUE(server.start(0));
  httplib::Client client("127.0.0.1", server.port());
  client.set_connection_timeout(5);
  client.set_read_timeout(10);

  struct Case {
    const char* path;
    const std::string& whole;
  };
  const Case answers[] = {{"/macos/artifact/a.zip", archive},
                          {"/macos/artifact/latest.json", latest}};
  // The first ten bytes, the last ten, everything from byte 10, two ranges at once, and a start
  // past the end of both bodies.
  const char* ranges[] = {"bytes=0-9", "bytes=-10", "bytes=10-", "bytes=0-0,5-9",
                          "bytes=200000-"};
  for (const Case& c : answers) {
    for (const char* range : ranges) {
      SCOPED_TRACE(std::string(c.path) + " " + range);
      auto answer = client.Get(c.path, httplib::Headers{{"Range", range}});
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200);
      EXPECT_TRUE(answer->body == c.whole) << answer->body.size() << " bytes";
      // No Content-Range and the full Content-Length: the whole body under 200, never a part.
      EXPECT_FALSE(answer->has_header("Content-Range"));
      EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(c.whole.size()));
    }
  }
}

// The request log is for tests that read it: off by default (the executable's setting), and
// when kept, bounded in entries and without large bodies, so that a long run or large bodies
// do not grow the service.
TEST(DevserviceTest, TheRequestLogIsKeptOnlyWhenAskedAndBounded) {
  Logged logged;
  Service plain(capturing(logged));
  (void)plain.handle(post_login(R"({"session":")" + kSession + R"("})"));
  EXPECT_TRUE(plain.requests().empty());

  Service::Options options = capturing(logged);
  options.keep_requests = true;
  Service service(options);
  // kRequestLogLimit + 1 requests (0 to 1000) push out exactly the first one.
  for (std::size_t i = 0; i <= kRequestLogLimit; ++i) {
    (void)service.handle({"GET", "/nowhere/" + std::to_string(i), {}, ""});
  }
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), kRequestLogLimit);
  EXPECT_EQ(requests.front().path, "/nowhere/1");
  EXPECT_EQ(requests.back().path, "/nowhere/" + std::to_string(kRequestLogLimit));

  struct Case {
    std::string body;
    std::size_t declared_length;
    std::string logged_body;
    std::size_t logged_length;
  };
  const std::string most(kLoggedBodyLimit, 'b');
  const std::string over(kLoggedBodyLimit + 1, 'b');
  // An empty body, a body exactly at the logged limit (kept), one byte over (length only), and an
  // unread 9 MiB body whose declared length is kept as is.
  const Case cases[] = {
      {"", 0, "", 0},
      {most, 0, most, 0},
      {over, 0, "", over.size()},
      {"", 9 * 1024 * 1024, "", 9 * 1024 * 1024},  // not read by the server
  };
  for (const Case& c : cases) {
    ServiceRequest request{"PUT", std::string(kNotesPath), {}, c.body, c.declared_length};
    (void)service.handle(request);
    requests = service.requests();
    // Each new entry evicts the oldest, so the log stays at its limit.
    ASSERT_EQ(requests.size(), kRequestLogLimit);
    EXPECT_EQ(requests.back().body, c.logged_body) << c.body.size();
    EXPECT_EQ(requests.back().declared_length, c.logged_length) << c.body.size();
  }
}

// The note endpoints' own record of requests is likewise for the tests that read it: with the
// options the executable uses (a data folder, nothing kept), note requests leave no record
// behind, however many the service answers.
TEST(DevserviceTest, NoteRequestsLeaveNoRecordWithTheExecutablesOptions) {
  updater::testing::TempRoot data;
  Service::Options options;
  options.data_dir = std::filesystem::path(data.path());
  Service service(options);
  ASSERT_TRUE(service.load());
  const std::string token = token_of(kSession);
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"authorization", "Bearer " + token}, {"content-type", "application/json"}};
  struct Case {
    ServiceRequest request;
    std::uint16_t status;
  };
  const Case cases[] = {
      {{"PUT", std::string(kNotesPath), headers, R"({"content":"a note","base_version":0})"}, 200},
      {{"GET", std::string(kNotesPath), headers, ""}, 200},
      {{"GET", std::string(kNotesPath), {}, ""}, 401},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service.handle(c.request).status, c.status) << c.request.method;
  }
  // Counted by the note endpoints themselves; zero because Service passes keep_requests off.
  EXPECT_EQ(service.notes().request_count(), 0u);
}

// Reads the child's output until `text` appears, for at most `limit`.
bool read_until(int fd, const std::string& text, std::string& out,
                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[512];
  while (out.find(text) == std::string::npos) {
    // The time left is recomputed each round, so repeated partial reads cannot run past the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error ends the wait as a failure.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // End of file or a read error: the child closed its output or exited.
    if (n <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

enum class Errors {
  inherited,  // standard error is the test's
  captured,   // standard error goes to a pipe, read by errors()
};

// The executable, started with `args`, its standard output read through a pipe.
class DevserviceProcess {
 public:
  explicit DevserviceProcess(std::vector<std::string> args, Errors errors = Errors::inherited) {
    int pipe_fds[2];
    // After a failed pipe, pid_ stays 0, so read_line reports false and the destructor sends no
    // signal.
    if (pipe(pipe_fds) != 0) return;
    int err_fds[2] = {-1, -1};
    if (errors == Errors::captured && pipe(err_fds) != 0) {
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes the child's standard output, and the read end is closed in the child.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    if (err_fds[1] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, err_fds[1], STDERR_FILENO);
      posix_spawn_file_actions_addclose(&actions, err_fds[0]);
    }
    args.insert(args.begin(), DEVSERVICE_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn leaves pid_ at 0, which read_line and the destructor treat as no process.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that a read sees end of file once the child exits.
    close(pipe_fds[1]);
    out_fd_ = pipe_fds[0];
    if (err_fds[1] >= 0) close(err_fds[1]);
    err_fd_ = err_fds[0];
  }
  ~DevserviceProcess() {
    // A child still running is killed and reaped, so no process outlives the test.
    if (pid_ > 0) (void)stop(SIGKILL);
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
  }

  // Captured standard error, read to its end: call once the process has ended.
  std::string errors() {
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    // Reads to end of file, which comes only once every writer has closed the pipe; called
    // earlier, it blocks.
    while (err_fd_ >= 0 && (n = read(err_fd_, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  // Reads standard output until a whole line came; false when none came in time.
  bool read_line(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    return pid_ > 0 && read_until(out_fd_, "\n", out_, limit);
  }
  const std::string& out() const { return out_; }
  int port() const {
    // The port is the number after the last colon: for a line ending in ':54321' and a newline,
    // atoi stops at the newline and gives 54321.
    const auto colon = out_.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(out_.c_str() + colon + 1);
  }
  // Sends `signal` and waits for the end; the wait status.
  int stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Cleared so the destructor does not signal a process id that was already reaped.
    pid_ = 0;
    return status;
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_ = 0;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
};

TEST(DevserviceTest, TheExecutablePrintsItsListeningLineAndEndsOnSigterm) {
  DevserviceProcess process({"--port", "0"});
  const bool listening = process.read_line();
  // The process is stopped before the checks, so its status is known even when the line never
  // came.
  const int status = process.stop(SIGTERM);
  ASSERT_TRUE(listening) << process.out();
  EXPECT_TRUE(process.out().starts_with("velmorant-devservice listening on 127.0.0.1:"))
      << process.out();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A port another service holds is an error, not a port shared with it (the two would split
// the requests between them): one line naming the port, and exit status 1.
TEST(DevserviceTest, ASecondServiceOnATakenPortEndsWithOneLineNamingIt) {
  DevserviceProcess first({"--port", "0"});
  ASSERT_TRUE(first.read_line()) << first.out();
  // The first process's actual port, parsed from its listening line.
  const std::string port = std::to_string(first.port());

  DevserviceProcess second({"--port", port}, Errors::captured);
  const bool listening = second.read_line(std::chrono::seconds(60));
  // A second service that did listen is killed so the test does not wait forever; otherwise its
  // own exit is awaited.
  const int status = listening ? second.stop(SIGKILL) : second.wait();
  EXPECT_FALSE(listening) << second.out();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // errors() is read only after the process has ended, as it requires.
  EXPECT_EQ(second.errors(), "velmorant-devservice: cannot listen on 127.0.0.1:" + port + "\n");
  // The first goes on serving every request.
  EXPECT_EQ(note_statuses(first.port(), 4), std::vector<int>(4, 200));
}

TEST(DevserviceTest, TheExecutableDocumentsItsOptionsAndRefusesBadOnes) {
  struct Case {
    std::vector<std::string> args;
    int exit_status;
  };
  // Each bad value is refused with exit status 2: not a number, 2^64 (which overflows 64 bits),
  // rates above 1 or below 0, and a flag with no value. --help exits 0.
  const Case cases[] = {
      {{"--help"}, 0},
      {{"--fault-seed", "x"}, 2},
      {{"--fault-seed", "18446744073709551616"}, 2},  // 2^64
      {{"--fault-seed", "1", "--fault-rate", "1.5"}, 2},
      {{"--fault-seed", "1", "--fault-rate", "-0.1"}, 2},
      {{"--fault-rate"}, 2},
  };
  for (const Case& c : cases) {
    DevserviceProcess process(c.args);
    (void)process.read_line(std::chrono::seconds(60));
    const int status = process.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_status) << c.args[0];
    if (c.exit_status == 0) {
      EXPECT_NE(process.out().find("--fault-seed N"), std::string::npos) << process.out();
    }
  }
}

TEST(DevserviceTest, AFaultSeedPlaysTheSameFaultsInEveryRunAndNoneWithoutIt) {
  const auto run = [](std::vector<std::string> args) {
    DevserviceProcess process(std::move(args));
    // No listening line gives an empty result, which fails every comparison below.
    if (!process.read_line()) return std::vector<int>{};
    return note_statuses(process.port(), 12);
  };
  const std::vector<int> plain = run({});
  EXPECT_EQ(plain, std::vector<int>(12, 200));
  // Seed 3 with rate 1 must differ from the plain run and repeat exactly in a second run.
  const std::vector<int> faulty = run({"--fault-seed", "3", "--fault-rate", "1"});
  // Any 64-bit seed.
  EXPECT_EQ(run({"--fault-seed", "18446744073709551615", "--fault-rate", "0"}), plain);
  ASSERT_EQ(faulty.size(), 12u);
  EXPECT_NE(faulty, plain);
  EXPECT_EQ(run({"--fault-seed", "3", "--fault-rate", "1"}), faulty);
  // A rate of 0 draws no fault.
  EXPECT_EQ(run({"--fault-seed", "3", "--fault-rate", "0"}), plain);
}

}  // namespace
}  // namespace devservice
