// UpdateOrchestrator: the updater's working context, and the update check that runs in it.
//
// Held through shared handles by the task that built it, every running check and the
// response observer; it lives as long as its last holder. At most one check of a context runs
// at a time (in_flight); a second request is dropped, not queued.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/capabilities/capabilities.h"
#include "core/capabilities/guarded.h"
#include "core/capabilities/http.h"
#include "lib/async/task.h"
#include "lib/result/result.h"
#include "updater/metadata.h"
#include "updater/settings.h"
#include "updater/state.h"
#include "updater/version.h"

namespace updater {

inline constexpr const char* kPlatform = "macos";

struct UpdateOrchestrator {
  std::string base_url;
  std::string platform = kPlatform;
  // The installed bundle: the bundle holding the running executable.
  std::string install_path;
  std::shared_ptr<core::HttpCapability> http;
  std::shared_ptr<core::KvStoreCapability> kv;
  // Its long operations run on threads of their own (ThreadedUpdaterCapability).
  std::shared_ptr<core::UpdaterCapability> updater;
  std::shared_ptr<core::SignatureCapability> signature;
  std::shared_ptr<core::UnzipCapability> unzip;
  // True while a check of this context runs. Held only to test and set; poisoned is fatal.
  core::Guarded<bool> in_flight;
  // Set by the first answer that install_path cannot be replaced, which alone is logged.
  std::atomic<bool> told_install_not_replaceable{false};
  // The installed version, the process's paths and the runtime checks run on.
  std::shared_ptr<const UpdaterSettings> settings;
};

std::shared_ptr<UpdateOrchestrator> make_orchestrator(
    std::shared_ptr<const UpdaterSettings> settings, std::shared_ptr<core::HttpCapability> http,
    std::shared_ptr<core::KvStoreCapability> kv, std::shared_ptr<core::UpdaterCapability> updater,
    std::shared_ptr<core::SignatureCapability> signature,
    std::shared_ptr<core::UnzipCapability> unzip);

// GET "{base_url}/{platform}/artifact/latest.json": 200 with metadata, 404 NotFound, 503
// Unavailable, anything else (0 included) "unexpected status {}".
async::Task<result::Result<UpdateMetadata, FetchError>> fetch_latest_metadata(
    std::shared_ptr<UpdateOrchestrator> ctx);

// Starts check_for_update(ctx, advertised) on the settings' timer runtime and returns at once.
void spawn_update_check(std::shared_ptr<UpdateOrchestrator> ctx, Version advertised);

// The check for one advertised version, from loading the state to staging the release; every
// outcome is one event line. Never throws: a failure escaping a capability ends the check.
async::Task<void> check_for_update(std::shared_ptr<UpdateOrchestrator> ctx, Version advertised);

// Unpacks the archive into a fresh private folder beside it, checks the bundle (its
// executable a regular executable file, its Contents/Resources/version exactly `expected`),
// then moves it over the staging path with the shell's swap. The private folder is removed
// afterwards; the archive stays.
async::Task<core::CapabilityResult<void>> stage_update(std::shared_ptr<UpdateOrchestrator> ctx,
                                                      std::string download_path,
                                                      std::string staging_path,
                                                      Version expected);

// The text of `bundle`'s Contents/Resources/version (a regular file, not a link, of at most 64
// bytes), without one final line break; none when it cannot be read.
std::optional<std::string> bundle_version_text(const std::string& bundle);

// Whether this process may replace the installed bundle, as the hand-off's copy and swap do it
// (the updater capability's can_replace; a failure to ask counts as no). The first no of a
// context, which lives for one start, writes the event install_folder_not_writable with the
// folder that holds the bundle; later ones are silent.
async::Task<bool> install_replaceable(std::shared_ptr<UpdateOrchestrator> ctx);

// Creates `path` and every missing folder above it, each new one 0700. Failures are ignored;
// the operations that follow report them.
void make_private_dirs(const std::string& path);

// Without a data or cache folder, the update folders live in the shared temporary folder,
// where another user could have made them first: the staging root must then be a real folder
// owned by this user and writable by nobody else. Always true with both folders.
bool update_root_is_private(const Environment& env);

}  // namespace updater
