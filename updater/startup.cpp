// use_initiate_updater and the start-up task: probe and hand over a staged build, then watch
// responses for an advertised version and ask the service once for its latest release.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "core/boundary/crash_point.h"
#include "core/boundary/debug_form.h"
#include "core/boundary/log.h"
#include "core/capabilities/capabilities.h"
#include "core/capabilities/http.h"
#include "core/capabilities/response_observers.h"
#include "lib/async/task.h"
#include "lib/reactive/hooks.h"
#include "updater/boot.h"
#include "updater/boot_modes.h"
#include "updater/events.h"
#include "updater/hooks_internal.h"
#include "updater/locations.h"
#include "updater/orchestrator.h"
#include "updater/startup.h"

namespace updater {
namespace {

struct StartupStarted {
  bool done = false;
};

std::string probe_result_form(const core::CapabilityResult<std::int32_t>& probe) {
  if (probe.ok()) return "Ok(" + std::to_string(probe.value()) + ")";
  return "Err(" + core::debug_form(probe.error()) + ")";
}

// Clears the pending record and saves; a failure is not reported here.
async::Task<void> clear_pending(std::shared_ptr<UpdateOrchestrator> ctx, UpdateState state) {
  state.pending_relaunch.reset();
  (void)co_await save_state(ctx->kv, std::move(state));
}

// Steps 2 to 7: true when the application hands over and quits.
async::Task<bool> probe_pending(std::shared_ptr<UpdateOrchestrator> ctx, QuitPath quit) {
  const UpdaterSettings& settings = *ctx->settings;
  auto loaded = co_await load_state_keeping_unreadable_aside(ctx->kv);
  if (!loaded.ok() || !loaded.value().pending_relaunch) co_return false;
  UpdateState state = std::move(loaded).value();
  const Version version = state.pending_relaunch->version;
  const std::string staged = state.pending_relaunch->staging_path;

  // Only the staged bundle this program computes is ever run or removed: a damaged record
  // could name any folder, the home folder included.
  if (staged != staged_bundle_path(settings.env)) {
    core::log_line("updater: pending relaunch names another folder than the staged bundle; "
                   "record cleared");
    co_await clear_pending(ctx, std::move(state));
    co_return false;
  }
  // A build not newer than this one is already installed (a kill between the hand-off and
  // its save leaves such a record); probing its removed staged bundle would quarantine it.
  if (!(version > settings.installed_version)) {
    core::log_line("updater: pending relaunch " + version.text() +
                   " is not newer than the running build; record cleared");
    co_await clear_pending(ctx, std::move(state));
    co_return false;
  }

  // A hand-off that cannot replace the installed bundle would end this start without the
  // application. The build stays pending, for a start that can replace it.
  if (!co_await install_replaceable(ctx)) co_return false;

  const std::string executable = bundle_executable(staged);
  std::vector<std::string> probe_args;
  probe_args.emplace_back("--health");
  auto probe = co_await ctx->updater->spawn_and_wait(executable, std::move(probe_args),
                                                     settings.probe_timeout_ms);
  if (probe.ok() && probe.value() == 0) {
    events::health_probe_pass(version);
    if (!staged_build_knows_itself(settings.env)) {
      core::log_line("updater: the staged build would not find itself in the staged bundle; "
                     "record cleared, no hand-off");
      co_await clear_pending(ctx, std::move(state));
      co_return false;
    }
    std::vector<std::string> handoff_args;
    handoff_args.emplace_back("--wait-for-pid-then-replace-and-run");
    handoff_args.push_back(std::to_string(::getpid()));
    handoff_args.push_back(ctx->install_path);
    auto started = co_await ctx->updater->spawn_detached(executable, std::move(handoff_args));
    if (!started.ok()) {
      events::handoff_error(started.error());
      co_return false;
    }
    core::crash_point("startup.after_handoff_spawn");
    events::handoff_complete(version);
    co_await clear_pending(ctx, std::move(state));
    co_await quit();
    co_return true;
  }
  events::health_probe_fail(version, probe_result_form(probe));
  state.unhealthy_versions.insert(version);
  co_await clear_pending(ctx, state);
  (void)co_await ctx->updater->fs_remove(staged);
  co_return false;
}

}  // namespace

async::Task<void> startup_task(std::shared_ptr<UpdateOrchestrator> ctx,
                               QuitPath quit,
                               std::shared_ptr<core::ResponseObservers> observers) {
  if (!running_bundle(ctx->settings->env)) {
    core::log_line("updater: the executable is not inside an application bundle; "
                   "self-update is off for this run");
    co_return;
  }
  if (co_await probe_pending(ctx, std::move(quit))) co_return;

  observers->add(make_response_observer(ctx));
  auto metadata = co_await fetch_latest_metadata(ctx);
  if (!metadata.ok()) {
    events::startup_probe_error(metadata.error().text());
    co_return;
  }
  spawn_update_check(ctx, metadata.value().version);
}

core::ResponseObserver make_response_observer(std::shared_ptr<UpdateOrchestrator> ctx) {
  return [ctx = std::move(ctx)](const core::HttpResponse& response) {
    for (const auto& [name, value] : response.headers) {
      if (!equals_ignoring_ascii_case(name, "x-latest-version")) continue;
      auto version = Version::parse(value);
      if (version.ok()) spawn_update_check(ctx, version.value());
      return;  // only the first such header counts
    }
  };
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void use_initiate_updater(QuitPath quit) {
  StartupStarted& started = reactive::use_hook([] { return StartupStarted{}; });
  if (started.done) return;
  started.done = true;
  Capabilities caps = take_capabilities();
  auto settings = current_settings();
  core::set_crash_point_version(settings->installed_version.text());
  auto ctx = make_orchestrator(std::move(settings), caps.http, caps.kv, caps.updater,
                               caps.signature, caps.unzip);
  reactive::spawn(startup_task(std::move(ctx), std::move(quit), core::response_observers()));
}

}  // namespace updater
