// The boot modes as plain functions over the argument list, and the hand-off's guard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/async/task.h"
#include "updater/hooks_internal.h"
#include "updater/locations.h"
#include "updater/settings.h"

namespace updater {

// The boot task: serves the mode `args` names, then quits through the application
// capability (whatever happened). The hand-off starts the installed build at its target
// through the residue mode whether or not it replaced it (a failed wait, a refusal or a failed
// copy leave the target as it was), so that the start it ends has the application all the
// same, but never a target that handoff_start_refusal refuses: it logs why nothing was
// started instead. When it did not replace the bundle, it first counts one failed install of
// the release that was staged (after_failed_install), which is staged again at a later start
// that can replace the bundle until kInstallTries failures give it up; when it did, that
// release's count goes (after_install).
async::Task<void> boot_task(std::vector<std::string> args, Capabilities caps,
                            std::shared_ptr<const UpdaterSettings> settings);

// Which mode a non-empty argument list names. A value.
struct BootMode {
  enum class Kind { handoff, bad_pid, health, residue, unrecognized };
  Kind kind = Kind::unrecognized;
  std::uint32_t pid = 0;  // handoff
  std::string target;     // handoff: the installed bundle to replace
};

BootMode boot_mode(const std::vector<std::string>& args);

// An optional "+", then one or more ASCII digits, at most 4294967295.
std::optional<std::uint32_t> parse_pid(std::string_view text);

// ["--foo", "bar"]: each argument in its debug form, joined by ", ", in brackets.
std::string args_debug_form(const std::vector<std::string>& args);

// `path` is `folder` or lies inside it (text only).
bool path_within(std::string_view path, std::string_view folder);

// Whether `bundle` is the staged bundle of `env`: the same folder on disk (device and inode,
// links followed), however either path is spelled (HOME through a link, with "//", "/./" or a
// trailing "/"). False when either cannot be looked at.
bool is_staged_bundle(const std::string& bundle, const Environment& env);

// Whether the staged build, started, finds itself in the staged bundle as the hand-off
// requires: the bundle that holds its executable's resolved path (the kernel's view of a
// running executable) is the staged bundle. The start-up hook asks before it hands over, so
// that a hand-off that would refuse never ends the running application.
bool staged_build_knows_itself(const Environment& env);

// Why the hand-off must not copy over `target`, or nothing: it must be an absolute, existing
// folder (not a link) holding its executable; not "/", the home folder or a folder above it;
// neither the staged bundle `source` (which must exist, when given) nor inside or around it.
std::optional<std::string> handoff_target_refusal(const std::string& target,
                                                  const std::optional<std::string>& source,
                                                  const std::optional<std::string>& home);

// Why the hand-off must not start the build at `target`, or nothing: the same rule, with the
// staged bundle of `env` as the source where it exists.
std::optional<std::string> handoff_start_refusal(const std::string& target,
                                                 const Environment& env);

}  // namespace updater
