// use_on_boot and the boot task: the command-line modes of the updater.
#include "updater/boot.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/boundary/crash_point.h"
#include "core/boundary/debug_form.h"
#include "core/boundary/log.h"
#include "lib/async/task.h"
#include "lib/reactive/hooks.h"
#include "updater/boot_modes.h"
#include "updater/events.h"
#include "updater/hooks_internal.h"
#include "updater/locations.h"
#include "updater/orchestrator.h"
#include "updater/state.h"

namespace updater {
namespace {

// The canonical form of an existing path, or nothing.
std::optional<std::string> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

async::Task<void> quit(std::shared_ptr<core::AppCapability> app) { (void)co_await app->quit(); }

// The release the update staged: the running build's when the hand-off runs from the staged
// bundle (it is that release), else the one the staged bundle's version file names; none when
// neither is known, and no failed install is then counted against any release.
std::optional<Version> staged_release(const UpdaterSettings& settings) {
  const std::optional<std::string> running = running_bundle(settings.env);
  if (running && is_staged_bundle(*running, settings.env)) return settings.installed_version;
  const std::optional<std::string> text = bundle_version_text(staged_bundle_path(settings.env));
  if (!text) return std::nullopt;
  auto version = Version::parse(*text);
  if (!version.ok()) return std::nullopt;
  return version.value();
}

// The hand-off of the staged `release` could not replace the installed bundle: one more
// failed install of it (after_failed_install), which after kInstallTries gives it up. Failures
// are ignored: without its count the release is tried again, without the state it is not given
// up this time.
async::Task<void> record_failed_install(std::shared_ptr<UpdateOrchestrator> ctx,
                                        Version release) {
  auto failures = co_await load_install_failures(ctx->kv);
  if (!failures.ok()) co_return;
  auto loaded = co_await load_state_keeping_unreadable_aside(ctx->kv);
  InstallRecords before{loaded.ok() ? loaded.value() : UpdateState{}, failures.value()};
  InstallRecords after = after_failed_install(before, release);
  (void)co_await save_install_failures(ctx->kv, *after.failures);
  if (!loaded.ok() || after.state == before.state) co_return;
  (void)co_await save_state(ctx->kv, std::move(after.state));
  core::log_line("updater: release " + release.text() + " could not replace the installed "
                 "bundle " + std::to_string(after.failures->failures) +
                 " times; it is not staged again");
}

// `release` is installed: its count of failed installs goes (after_install), so that a later
// failure of it counts from the start. A failure to read or remove the count is ignored.
async::Task<void> forget_failed_installs(std::shared_ptr<UpdateOrchestrator> ctx,
                                         Version release) {
  auto failures = co_await load_install_failures(ctx->kv);
  if (!failures.ok() || !failures.value()) co_return;
  if (after_install(failures.value(), release)) co_return;  // another release's count stays
  (void)co_await ctx->kv->delete_(kInstallFailuresKey);
}

// Waits for the old process, then copies the staged bundle over `target`. False, after the
// failure's line, when the bundle at `target` was not replaced: the shell's copy leaves it as
// it was, and every earlier end changes nothing.
async::Task<bool> replace_installed(std::shared_ptr<UpdateOrchestrator> ctx, std::uint32_t pid,
                                    std::string target) {
  const Environment& env = ctx->settings->env;
  const std::optional<std::string> source = running_bundle(env);
  auto waited = co_await ctx->updater->wait_for_pid_exit(pid);
  if (!waited.ok()) {
    events::wait_pid_error(waited.error());
    co_return false;
  }
  core::crash_point("handoff.after_wait");

  if (!source || !is_staged_bundle(*source, env)) {
    events::replace_error(core::CapabilityError{"the hand-off runs only from the staged bundle"});
    co_return false;
  }
  if (auto refused = handoff_target_refusal(target, *source, env.home)) {
    events::replace_error(core::CapabilityError{*refused});
    co_return false;
  }
  auto copied = co_await ctx->updater->fs_copy_dir(*source, target);
  if (!copied.ok()) {
    events::replace_error(core::CapabilityError{"could not replace the bundle in " +
                                                text_parent(target).value_or(target)});
    co_return false;
  }
  core::crash_point("handoff.before_residue");
  co_return true;
}

// Whether or not the bundle was replaced, the installed build at the target starts again
// through the residue mode, so that the start the hand-off ends has the application all the
// same; but only a target that passes the refusal rule is started. No record of the update
// names the installed bundle apart from the target (the old build passes its own bundle), so
// for a refused one a log line says why nothing was started.
async::Task<void> handoff(std::uint32_t pid, std::string target, Capabilities caps,
                          std::shared_ptr<const UpdaterSettings> settings) {
  auto ctx = make_orchestrator(settings, caps.http, caps.kv, caps.updater, caps.signature,
                               caps.unzip);
  if (co_await replace_installed(ctx, pid, target)) {
    co_await forget_failed_installs(ctx, settings->installed_version);
  } else if (const std::optional<Version> release = staged_release(*settings)) {
    co_await record_failed_install(ctx, *release);
  }
  if (auto refused = handoff_start_refusal(target, settings->env)) {
    core::log_line("updater: the hand-off started no build: " + *refused);
    co_return;
  }
  std::vector<std::string> residue_args;
  residue_args.emplace_back("--delete-update-residue");
  (void)co_await ctx->updater->spawn_detached(bundle_executable(target), std::move(residue_args));
}

async::Task<void> residue(Capabilities caps, std::shared_ptr<const UpdaterSettings> settings) {
  auto ctx = make_orchestrator(settings, caps.http, caps.kv, caps.updater, caps.signature,
                               caps.unzip);
  const std::string executable = settings->env.executable.value_or("");
  core::crash_point("residue.before_remove");
  (void)co_await ctx->updater->fs_remove(staged_bundle_path(settings->env));
  core::crash_point("residue.before_relaunch");
  (void)co_await ctx->updater->spawn_detached(executable, std::vector<std::string>());
}

struct BootStarted {
  bool done = false;
};

}  // namespace

async::Task<void> boot_task(std::vector<std::string> args, Capabilities caps,
                            std::shared_ptr<const UpdaterSettings> settings) {
  const BootMode mode = boot_mode(args);
  switch (mode.kind) {
    case BootMode::Kind::handoff:
      co_await handoff(mode.pid, mode.target, caps, settings);
      break;
    case BootMode::Kind::bad_pid:
      break;
    case BootMode::Kind::health:
      core::crash_point("health");
      break;
    case BootMode::Kind::residue:
      co_await residue(caps, settings);
      break;
    case BootMode::Kind::unrecognized:
      core::log_raw_line("[boot] unrecognized args: " + args_debug_form(args));
      break;
  }
  co_await quit(caps.app);
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

BootMode boot_mode(const std::vector<std::string>& args) {
  BootMode mode;
  if (args.size() == 3 && args[0] == "--wait-for-pid-then-replace-and-run") {
    const auto pid = parse_pid(args[1]);
    if (!pid) {
      mode.kind = BootMode::Kind::bad_pid;
      return mode;
    }
    mode.kind = BootMode::Kind::handoff;
    mode.pid = *pid;
    mode.target = args[2];
  } else if (args.size() == 1 && args[0] == "--health") {
    mode.kind = BootMode::Kind::health;
  } else if (args.size() == 1 && args[0] == "--delete-update-residue") {
    mode.kind = BootMode::Kind::residue;
  }
  return mode;
}

std::string args_debug_form(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += core::debug_text(args[i]);
  }
  out += "]";
  return out;
}

bool path_within(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.starts_with('/');
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() &&
                            path[folder.size()] == '/');
}

std::optional<std::string> handoff_target_refusal(const std::string& target,
                                                  const std::optional<std::string>& source,
                                                  const std::optional<std::string>& home) {
  if (target.empty() || target.front() != '/') return "refusing a relative target: " + target;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "refusing a target that is not an existing folder: " + target;
  }
  const std::string executable = bundle_executable(target);
  if (::lstat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return "refusing a target without its executable: " + target;
  }
  const std::optional<std::string> real_target = real_path(target);
  const std::optional<std::string> real_source = source ? real_path(*source) : std::nullopt;
  if (!real_target || (source && !real_source)) {
    return "refusing a target that cannot be resolved: " + target;
  }
  if (*real_target == "/") return "refusing to replace the root folder";
  if (home) {
    const std::string real_home = real_path(*home).value_or(*home);
    if (path_within(real_home, *real_target)) {
      return "refusing to replace the home folder or a folder above it: " + target;
    }
  }
  if (real_source &&
      (path_within(*real_target, *real_source) || path_within(*real_source, *real_target))) {
    return "refusing a target that is, holds or lies in the staged bundle: " + target;
  }
  return std::nullopt;
}

std::optional<std::string> handoff_start_refusal(const std::string& target,
                                                 const Environment& env) {
  std::optional<std::string> staged = staged_bundle_path(env);
  if (!real_path(*staged)) staged.reset();  // nothing can lie in a bundle that is not there
  return handoff_target_refusal(target, staged, env.home);
}

bool is_staged_bundle(const std::string& bundle, const Environment& env) {
  struct stat found {};
  struct stat staged {};
  return ::stat(bundle.c_str(), &found) == 0 &&
         ::stat(staged_bundle_path(env).c_str(), &staged) == 0 && S_ISDIR(found.st_mode) &&
         found.st_dev == staged.st_dev && found.st_ino == staged.st_ino;
}

bool staged_build_knows_itself(const Environment& env) {
  Environment started = env;
  started.executable = real_path(bundle_executable(staged_bundle_path(env)));
  const std::optional<std::string> bundle = running_bundle(started);
  return bundle && is_staged_bundle(*bundle, env);
}

bool use_on_boot(core::BootArgs args) {
  if (args.args.empty()) return false;
  BootStarted& started = reactive::use_hook([] { return BootStarted{}; });
  if (!started.done) {
    started.done = true;
    Capabilities caps = take_capabilities();
    auto settings = current_settings();
    core::set_crash_point_version(settings->installed_version.text());
    reactive::spawn(boot_task(std::move(args.args), std::move(caps), std::move(settings)));
  }
  return true;
}

}  // namespace updater
