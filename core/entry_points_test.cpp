// The exported entry points over the process-wide core. That core lives until the process
// ends, so this program holds this one test.
#include "core/entry_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/renderer/testing/command_text.h"
#include "core/testing/fake_shell.h"

namespace core {
namespace {

TEST(EntryPointsTest, StartOnceThenEventsReachTheOneCore) {
  LogCapture log;
  FakeShell shell;
  // Before start-up, an event is only logged.
  velmorant_send_event(ShellEvent::ScreensChanged{});
  EXPECT_TRUE(shell.calls().empty());

  velmorant_start(shell.app, shell.render, shell.http, shell.kv, shell.clipboard,
                  shell.presentation, shell.camera_permission, shell.camera_enumeration,
                  {"--health"}, shell.desktop, shell.updater, shell.signature, shell.unzip);
  // This program links the empty root: the first batch holds only its placeholder.
  ASSERT_EQ(shell.render->batches().size(), 1u);
  EXPECT_EQ(core::testing::command_texts(shell.render->batches()[0]),
            (std::vector<std::string>{"createPlaceholder 1", "appendChildren 0 [1]"}));

  FakeShell other;
  velmorant_start(other.app, other.render, other.http, other.kv, other.clipboard,
                  other.presentation, other.camera_permission, other.camera_enumeration, {},
                  other.desktop, other.updater, other.signature, other.unzip);
  EXPECT_TRUE(other.render->batches().empty());

  velmorant_send_event(ShellEvent::Click{1});
  // A dialog token that was never issued changes nothing.
  notify_dialog_resolved(12345, DialogResult{});
  const auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "velmorant_start: already started, ignoring this call"),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "velmorant_send_event: Click { element_id: 1 }"),
            messages.end());
}

}  // namespace
}  // namespace core
