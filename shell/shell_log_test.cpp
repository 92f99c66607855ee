/*
 * Checks the line format, both through logLine and through the SHELL_LOG macro, and the file-name
 * rule, with the lines captured by ShellLogCapture instead of going to standard error.
 */
#include "shell/shell_log.h"

#include <gtest/gtest.h>

#include "shell/testing/shell_log_capture.h"

namespace shell {
namespace {

TEST(ShellLogTest, LinesCarryTheFileNameLineAndMessage) {
  testing::ShellLogCapture log;
  logLine("/work/shell/renderer/tree_dispatcher.cpp", 42, "processBatch: dispatch complete");
  SHELL_LOG("from the macro");
  // __LINE__ expands where it is written, so the macro's line is one above this one.
  const int macroLine = __LINE__ - 1;

  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0],
            "[velmorant] tree_dispatcher.cpp:42 processBatch: dispatch complete\n");
  EXPECT_EQ(log.lines()[1],
            "[velmorant] shell_log_test.cpp:" + std::to_string(macroLine) + " from the macro\n");
}

TEST(ShellLogTest, TheFileNameIsTheLastPathComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"a/b/c.cpp", "c.cpp"}, {"c.cpp", "c.cpp"}, {"/c.cpp", "c.cpp"},
                        {"dir/", ""}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace shell
