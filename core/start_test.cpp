/*
 * Tests of Core::start and the values it relies on. The first batch is made on the calling thread,
 * outside the core's lock, from the build followed by one immediate render pass. Debug layout
 * follows a variable that is read once at start, and every capability and the boot arguments reach
 * the root as contexts. A second start, a start with a missing callback and an event sent before
 * start are each logged and change nothing. The service URL is one string, built once.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/boot_args.h"
#include "core/boundary/testing/log_capture.h"
#include "core/capabilities/capabilities.h"
#include "core/capabilities/http.h"
#include "core/core_app.h"
#include "core/core_test_support.h"
#include "core/debug_layout.h"
#include "core/renderer/testing/command_text.h"
#include "core/service_url.h"
#include "lib/reactive/hooks.h"

namespace core {
namespace {

using core::testing::all_commands;
using core::testing::CheckingRender;
using core::testing::command_texts;
using core::testing::start_on;

// An empty tree: the root container holds one placeholder.
reactive::Node EmptyRoot() { return reactive::fragment(std::vector<reactive::Node>{}); }

// Compares with the test build's VELMORANT_TEST_SERVICE_URL macro; the address check shows that
// auth_base_url returns the same never-destroyed string on each call.
TEST(ServiceUrlTest, IsTheConfiguredUrlBuiltOnce) {
  const std::string& url = auth_base_url();
  EXPECT_EQ(url, VELMORANT_TEST_SERVICE_URL);
  EXPECT_FALSE(url.ends_with("/"));
  EXPECT_EQ(&url, &auth_base_url()) << "built once";
}

// CheckingRender notes, for each batch, its commands, its settled flag, whether the core's lock
// was held and the thread. An empty root yields placeholder 1 appended to root container 0, and
// the log shows the build's 2 commands and then the immediate pass's 0.
TEST(CoreStartTest, AnEmptyTreeGivesOneBatchOnTheCallingThreadWithoutTheLock) {
  LogCapture log;
  FakeShell shell;
  Core core(&EmptyRoot);
  auto render = std::make_shared<CheckingRender>(core);
  start_on(core, shell, {}, render);

  const auto calls = render->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(command_texts(calls[0].commands),
            (std::vector<std::string>{"createPlaceholder 1", "appendChildren 0 [1]"}));
  EXPECT_TRUE(calls[0].settled);
  EXPECT_FALSE(calls[0].lock_held);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "velmorant_start: initializing",
                                "velmorant_start: auth base url: " + auth_base_url(),
                                "take_commands: 2 commands",
                                "take_commands: 0 commands",
                                "velmorant_start: sending 2 commands to shell",
                                "velmorant_start: initial render complete",
                            }));
}

// The root renders once at the build, asks for a second render from inside it, and shows
// which render it is.
reactive::Signal<int>* g_phase = nullptr;

// On the build it reads 0 and sets 1, which marks it dirty, so render_immediate renders it again
// and only the text value changes.
reactive::Node TwoPhaseRoot() {
  const int phase = g_phase->read();
  if (phase == 0) g_phase->set(1);  // takes effect after the build: the component is dirty
  return reactive::el("nativetext",
                      {reactive::attr("value", phase == 0 ? "built" : "rendered again")});
}

TEST(CoreStartTest, TheFirstBatchIsTheBuildFollowedByTheImmediatePass) {
  reactive::Signal<int> phase(0);
  g_phase = &phase;
  LogCapture log;
  FakeShell shell;
  {
    // With Loop::none no UI loop thread is started, so the shell sees the start-up batch alone.
    Core core([] { return reactive::component(&TwoPhaseRoot); }, Core::Loop::none);
    start_on(core, shell);
    const auto batches = shell.render->batches();
    ASSERT_EQ(batches.size(), 1u);
    // The build's three commands and the immediate pass's one arrive merged into a single batch of
    // four.
    EXPECT_EQ(command_texts(batches[0]), (std::vector<std::string>{
                                             "createNativeText 1",
                                             "attributeNativeTextValue 1 \"built\"",
                                             "appendChildren 0 [1]",
                                             "attributeNativeTextValue 1 \"rendered again\"",
                                         }));
    const auto messages = log.messages();
    // Skips the first two messages, the initializing and URL lines.
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 2, messages.end()),
              (std::vector<std::string>{
                  "take_commands: 3 commands",
                  "take_commands: 1 commands",
                  "velmorant_start: sending 4 commands to shell",
                  "velmorant_start: initial render complete",
              }));
  }
  // phase ends with this test; clearing the global leaves no pointer to it.
  g_phase = nullptr;
}

TEST(DebugLayoutTest, OnlyTheSingleCharacterOneTurnsItOn) {
  struct Case {
    const char* value;
    bool on;
  };
  // Only the exact string "1" turns it on. Surrounding spaces, a leading zero, "true", empty, "0"
  // and nullptr (an unset variable, as getenv returns it) all leave it off.
  const Case cases[] = {
      {"1", true},     {"1 ", false}, {" 1", false}, {"01", false},
      {"true", false}, {"", false},   {"0", false},  {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_layout_requested(c.value), c.on) << (c.value ? c.value : "(unset)");
  }
}

using testing::WindowRoot;

bool has_debug_records(const std::vector<RenderCommand>& batch) {
  for (const RenderCommand& c : batch) {
    if (c.kind() == RenderCommandKind::debugLayoutInfo) return true;
  }
  return false;
}

// The variable is set or unset before each Core starts. Start reads it once, and both
// debug_layout() and the presence of debugLayoutInfo records follow it. It is unset at the end, so
// later tests start without it.
TEST(DebugLayoutTest, StartUpReadsTheVariableOnceAndTheBatchesFollowIt) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{"1", true}, {"true", false}, {nullptr, false}};
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      ::setenv(kDebugLayoutVariable, c.value, 1);
    } else {
      ::unsetenv(kDebugLayoutVariable);
    }
    LogCapture log;
    FakeShell shell;
    Core core([] { return reactive::component(&WindowRoot); }, Core::Loop::none);
    start_on(core, shell);
    EXPECT_EQ(core.debug_layout(), c.on) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(has_debug_records(all_commands(*shell.render)), c.on);
  }
  ::unsetenv(kDebugLayoutVariable);
}

// What the root found in the root contexts.
struct SeenContexts {
  // Optional, so a missing context differs from empty arguments.
  std::optional<BootArgs> boot_args;
  int capabilities = 0;
  std::shared_ptr<PresentationDispatcher> presentation;
};
SeenContexts* g_contexts = nullptr;

// Gives 1 only when the context is found and the shared_ptr in it is not null.
template <class T>
int present() {
  auto handle = reactive::try_consume_context<std::shared_ptr<T>>();
  return handle && *handle ? 1 : 0;
}

reactive::Node ContextsRoot() {
  g_contexts->boot_args = reactive::try_consume_context<BootArgs>();
  g_contexts->capabilities =
      present<DesktopCapability>() + present<UpdaterCapability>() +
      present<SignatureCapability>() + present<UnzipCapability>() + present<AppCapability>() +
      present<HttpCapability>() + present<KvStoreCapability>() + present<ClipboardCapability>() +
      present<PresentationDispatcher>() + present<CameraPermissionCapability>() +
      present<CameraEnumerationCapability>();
  g_contexts->presentation =
      *reactive::try_consume_context<std::shared_ptr<PresentationDispatcher>>();
  return reactive::placeholder();
}

// The arguments include an empty one, one with a space and UTF-8 bytes, to show they pass
// unchanged. The 11 counts the shared_ptr contexts from provide_contexts, and the dispatcher seen
// must be the one Core keeps.
TEST(CoreStartTest, EveryCapabilityAndTheArgumentsUnchangedAreRootContexts) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--health"},
      {"--wait-for-pid-then-replace-and-run", "123", "/Applications/Velmorant.app"},
      {"", "two words", "caf\xc3\xa9", "--health"},
  };
  for (const auto& args : cases) {
    SeenContexts seen;
    g_contexts = &seen;
    LogCapture log;
    FakeShell shell;
    Core core([] { return reactive::component(&ContextsRoot); }, Core::Loop::none);
    start_on(core, shell, args);
    ASSERT_TRUE(seen.boot_args.has_value());
    EXPECT_EQ(seen.boot_args->args, args);
    EXPECT_EQ(seen.capabilities, 11);
    EXPECT_EQ(seen.presentation, core.presentation_dispatcher());
    g_contexts = nullptr;
  }
}

// The second call stops at the started flag, before a dispatcher is made, so the second shell gets
// no batch and the dispatcher stays the first one.
TEST(CoreStartTest, ASecondStartIsLoggedAndChangesNothing) {
  LogCapture log;
  FakeShell first;
  FakeShell second;
  Core core(&EmptyRoot);
  start_on(core, first);
  const auto dispatcher = core.presentation_dispatcher();
  start_on(core, second);

  EXPECT_EQ(first.render->batches().size(), 1u);
  EXPECT_TRUE(second.render->batches().empty());
  EXPECT_EQ(core.presentation_dispatcher(), dispatcher);
  EXPECT_EQ(log.messages().back(), "velmorant_start: already started, ignoring this call");
}

// The missing-callback check comes before the started flag is set, so a later complete call still
// starts; until then no dispatcher exists.
TEST(CoreStartTest, AMissingCallbackIsRefusedAndAFullCallStillStarts) {
  LogCapture log;
  FakeShell shell;
  Core core(&EmptyRoot);
  ShellCallbacks without_desktop = shell.callbacks();
  without_desktop.desktop = nullptr;
  core.start(std::move(without_desktop), {});
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"velmorant_start: missing desktop_callback, not starting"});
  EXPECT_TRUE(shell.render->batches().empty());
  EXPECT_EQ(core.presentation_dispatcher(), nullptr);

  start_on(core, shell);
  EXPECT_EQ(shell.render->batches().size(), 1u);
}

int g_clicks = 0;

reactive::Node ButtonRoot() {
  return reactive::el("nativebutton",
                      {reactive::on("click", [](reactive::Event&) { ++g_clicks; })});
}

TEST(CoreStartTest, AnEventBeforeTheStateIsStoredIsLoggedAndDropped) {
  g_clicks = 0;
  LogCapture log;
  FakeShell shell;
  Core core([] { return reactive::component(&ButtonRoot); }, Core::Loop::none);
  // Sent before start: only the event's own log line appears, and no shell call is made.
  core.send_event(ShellEvent::Click{1});
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"velmorant_send_event: Click { element_id: 1 }"});
  EXPECT_TRUE(shell.calls().empty());

  start_on(core, shell);
  // The button's id comes from the first CreateNativeButton command in the start-up batch; the
  // click is checked right after send_event returns.
  const ElementId button =
      core::testing::first_id<RenderCommand::CreateNativeButton>(shell.render->batches()[0]);
  core.send_event(ShellEvent::Click{button});
  EXPECT_EQ(g_clicks, 1) << "the same event after start-up reaches the listener";
}

}  // namespace
}  // namespace core
