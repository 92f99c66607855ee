#include "core/boundary/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/boundary/testing/log_capture.h"

namespace core {
namespace {

TEST(Log, CaptureSeesPrefixedLines) {
  LogCapture capture;
  log_line("kv::get auth_session");
  log_line("");
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[velmorant] kv::get auth_session\n", "[velmorant] \n"}));
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"kv::get auth_session", ""}));
}

// Raw lines pass through the same sink unprefixed; messages() keeps them as they stand.
TEST(Log, RawLinesShareTheSinkWithoutPrefix) {
  LogCapture capture;
  log_line("a");
  log_raw_line("[updater] event=updater.staged version=0.1.0.38");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "[velmorant] a\n",
                                 "[updater] event=updater.staged version=0.1.0.38\n"}));
}

TEST(Log, LinesFromManyThreadsStayWhole) {
  LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) log_line("thread " + std::to_string(t));
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with("[velmorant] thread ") && line.ends_with("\n")) << line;
  }
}

// Without a sink, a line goes to file descriptor 2 as one write.
TEST(Log, DefaultSinkWritesToStandardError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(fds[1], STDERR_FILENO), 0);
  log_line("velmorant_start: initializing");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fds[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(got, "[velmorant] velmorant_start: initializing\n");
}

TEST(Log, SetSinkReturnsThePreviousOne) {
  std::vector<std::string> first;
  LogSink before = set_log_sink([&](std::string_view line) { first.emplace_back(line); });
  log_line("one");
  LogSink mine = set_log_sink(std::move(before));
  ASSERT_TRUE(mine);
  mine("two");
  EXPECT_EQ(first, (std::vector<std::string>{"[velmorant] one\n", "two"}));
}

}  // namespace
}  // namespace core
