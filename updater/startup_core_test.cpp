// The start-up hook on a running core over the fake shell: the health probe runs without the
// application lock, so the user's input is handled while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "core/boundary/testing/log_capture.h"
#include "core/core_app.h"
#include "core/core_test_support.h"
#include "core/testing/gate.h"
#include "lib/reactive/hooks.h"
#include "updater/boot.h"
#include "updater/settings.h"
#include "updater/state.h"
#include "updater/testing/quit_directly.h"
#include "updater/testing/temp_root.h"

namespace updater {
namespace {

std::shared_ptr<const UpdaterSettings> g_settings;
std::atomic<int> g_inputs{0};

// A root as the application's: the boot hook, the start-up hook, then a text area.
reactive::Node Root() {
  reactive::provide_context(g_settings);
  if (use_on_boot(reactive::consume_context<core::BootArgs>())) return reactive::placeholder();
  use_initiate_updater(testing::quit_directly());
  return reactive::el("nativetextarea",
                      {reactive::on("input", [](reactive::Event&) { ++g_inputs; })});
}

// Blocks until a call starting with `prefix` has begun.
void wait_for_call(const core::FakeShell& shell, const std::string& prefix) {
  for (std::size_t n = 1;; ++n) {
    shell.journal->wait_for_calls(n);
    const auto calls = shell.calls();
    if (std::any_of(calls.begin(), calls.end(),
                    [&](const std::string& c) { return c.starts_with(prefix); })) {
      return;
    }
  }
}

TEST(StartupOnCore, InputIsHandledWhileTheProbeRuns) {
  testing::TempRoot root;
  core::LogCapture log;
  core::FakeShell shell;
  auto settings = std::make_shared<UpdaterSettings>();
  settings->base_url = "https://svc.test";
  settings->installed_version = Version::parse("0.1.0.37").value();
  settings->env.executable = root.path() + "/Applications/Velmorant.app/Contents/MacOS/Velmorant";
  settings->env.home = root.path() + "/home";
  settings->env.temp_dir = root.path();
  core::TimerRuntime runtime;
  settings->timers = &runtime;
  g_settings = settings;

  UpdateState pending;
  pending.pending_relaunch =
      PendingRelaunch{Version::parse("0.1.0.38").value(), staged_bundle_path(settings->env)};
  const std::string json = encode_state(pending).value();
  shell.kv->put(kStateKey, core::Bytes(json.begin(), json.end()));
  auto gate = std::make_shared<core::Gate>();
  shell.updater->exit_status.push_fn([gate] {
    gate->wait();
    return 3;
  });

  {
    core::Core core([] { return reactive::component(&Root); });
    core::testing::start_on(core, shell);
    const core::ElementId area = core::testing::first_id<core::RenderCommand::CreateNativeTextArea>(
        shell.render->batches().at(0));
    ASSERT_NE(area, 0u);
    wait_for_call(shell, "spawn_and_wait");

    // The probe is held; an input event still takes the lock, runs its listener and returns.
    core.send_event(core::ShellEvent::Input{area, "typed"});
    EXPECT_EQ(g_inputs.load(), 1);
    EXPECT_FALSE(gate->is_open());

    gate->open();
    wait_for_call(shell, "fs_remove");
  }
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[updater] event=updater.health_probe_fail version=0.1.0.38 exit=Ok(3)\n"),
            lines.end());
  g_settings.reset();
}

}  // namespace
}  // namespace updater
