// The boot hook on a running core over the fake shell: which argument lists are boot mode,
// what each mode writes, and that each ends in exactly one quit.
#include "updater/boot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/core_app.h"
#include "core/core_test_support.h"
#include "lib/reactive/hooks.h"
#include "updater/testing/quit_directly.h"

namespace updater {
namespace {

// A root that behaves as the application's does at its steps 2 and 5.
reactive::Node BootRoot() {
  if (use_on_boot(reactive::consume_context<core::BootArgs>())) return reactive::placeholder();
  use_initiate_updater(testing::quit_directly());
  return reactive::el("nativetext", {reactive::attr("value", std::string("normal"))});
}

std::vector<std::string> raw_lines(const core::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) {
    if (!line.starts_with("[velmorant] ")) out.push_back(line);
  }
  return out;
}

// Blocks until the fake app has been asked to quit (the journal wakes on every call).
void wait_for_quit(const core::FakeShell& shell) {
  for (std::size_t n = 1;; ++n) {
    shell.journal->wait_for_calls(n);
    const auto calls = shell.calls();
    if (std::find(calls.begin(), calls.end(), "quit") != calls.end()) return;
  }
}

std::size_t count_of(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

TEST(BootHook, EmptyListIsNormalModeAndStartsNothing) {
  core::LogCapture log;
  core::FakeShell shell;
  {
    core::Core core([] { return reactive::component(&BootRoot); });
    core::testing::start_on(core, shell, {});
    core.wait_for_parks(1);
  }
  EXPECT_EQ(count_of(shell.calls(), "quit"), 0u);
  EXPECT_TRUE(raw_lines(log).empty());
}

TEST(BootHook, ModesWriteTheirLineAndQuitOnce) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"--health"}, {}},
      {{"--HEALTH"}, {"[boot] unrecognized args: [\"--HEALTH\"]\n"}},
      {{"--health", "x"}, {"[boot] unrecognized args: [\"--health\", \"x\"]\n"}},
      {{"--foo", "bar"}, {"[boot] unrecognized args: [\"--foo\", \"bar\"]\n"}},
      {{"a\"b", "c\\d", "e\nf"},
       {"[boot] unrecognized args: [\"a\\\"b\", \"c\\\\d\", \"e\\nf\"]\n"}},
  };
  for (const Case& c : cases) {
    core::LogCapture log;
    core::FakeShell shell;
    {
      core::Core core([] { return reactive::component(&BootRoot); });
      core::testing::start_on(core, shell, c.args);
      wait_for_quit(shell);
    }
    EXPECT_EQ(count_of(shell.calls(), "quit"), 1u) << c.args[0];
    EXPECT_EQ(raw_lines(log), c.lines) << c.args[0];
  }
}

}  // namespace
}  // namespace updater
