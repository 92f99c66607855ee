// The screens hook on a running core: the shell's screen reports reach it through the event
// entry, and its fetches run on the UI loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/boundary/debug_form.h"
#include "core/boundary/testing/log_capture.h"
#include "core/core_app.h"
#include "core/core_test_support.h"
#include "core/hooks/desktop/device_signals.h"
#include "core/hooks/desktop/use_list_screens.h"
#include "core/renderer/testing/command_text.h"

namespace core {
namespace {

using core::testing::all_commands;
using core::testing::start_on;

// Only the width varies, and it is the value ScreensRoot shows, so each queued report can be told
// apart: 1440 gives full {0, 0, 1440, 900} and a safe area of {0, 25, 1440, 875}.
ScreenInfo screens_of_width(double width) {
  ScreenInfo info;
  info.primary.full = {0, 0, width, 900};
  info.primary.safeArea = {0, 25, width, 875};
  return info;
}

// Suspends while the hook has no value yet. Once a report is fetched, it shows the primary safe
// area's width through debug_float, which the test reads back as text such as "1440.0".
reactive::Node ScreensRoot() {
  const ScreenInfo* screens = use_list_screens();
  if (screens == nullptr) return reactive::suspended();
  return reactive::el("nativetext",
                      {reactive::attr("value", debug_float(screens->primary.safeArea.width))});
}

std::vector<std::string> hook_lines(const LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& m : log.messages()) {
    if (m.starts_with("use_list_screens:")) out.push_back(m);
  }
  return out;
}

// Call text carries its arguments, as in "manage_screen_changes_listener true", so a prefix counts
// a call whatever its arguments.
std::size_t calls_starting(const FakeShell& shell, std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& call : shell.calls()) n += call.starts_with(prefix) ? 1 : 0;
  return n;
}

std::vector<std::string> shown_widths(const FakeRender& render) {
  std::vector<std::string> out;
  for (const RenderCommand& c : all_commands(render)) {
    if (const auto* v = c.get_if<RenderCommand::AttributeNativeTextValue>()) out.push_back(v->value);
  }
  return out;
}

TEST(ScreensHookTest, FetchesOnStartAndAgainAfterEveryScreensChange) {
  LogCapture log;
  FakeShell shell;
  shell.desktop->screens.push(screens_of_width(1440));
  shell.desktop->screens.push(screens_of_width(2560));
  shell.desktop->screens.push(screens_of_width(1920));
  Core core([] { return reactive::component(&ScreensRoot); });
  start_on(core, shell);
  core.wait_for_parks(1);
  // Only a screens-changed event moves the counter, and none has been sent yet.
  std::uint64_t bump = 0;
  // The expected lines use the counter's value as read here, not an assumed zero.
  core.with_app([&](CoreApp*) { bump = SCREENS_BUMP.peek(); });
  EXPECT_EQ(hook_lines(log),
            (std::vector<std::string>{
                "use_list_screens: enabling shell listener",
                "use_list_screens: no cached value, suspending",
                "use_list_screens: (re)fetch triggered, bump=" + std::to_string(bump),
                "use_list_screens: fetched primary=" + debug_form(screens_of_width(1440).primary),
            }));

  // Each event is followed by a wait for one more park, so the next event is sent only after the
  // loop has parked again.
  core.send_event(ShellEvent::ScreensChanged{});
  core.wait_for_parks(2);
  core.send_event(ShellEvent::ScreensChanged{});
  core.wait_for_parks(3);

  EXPECT_EQ(calls_starting(shell, "manage_screen_changes_listener"), 1u);
  EXPECT_EQ(calls_starting(shell, "list_all_screens"), 3u);
  const auto lines = hook_lines(log);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[4], "use_list_screens: (re)fetch triggered, bump=" + std::to_string(bump + 1));
  EXPECT_EQ(lines[6], "use_list_screens: (re)fetch triggered, bump=" + std::to_string(bump + 2));
  EXPECT_EQ(shown_widths(*shell.render), (std::vector<std::string>{"1440.0", "2560.0", "1920.0"}));
}

}  // namespace
}  // namespace core
