/*
 * Runs the update check for one advertised version. It loads the saved state, stops for a
 * quarantined, not-newer or already pending version, and confirms the installed bundle can be
 * replaced. It then fetches the latest metadata and applies the same stops to the version that
 * names. Finally it downloads, verifies the signature, unpacks and checks the bundle into a
 * private folder, moves it to the staging path and records it as pending. check_for_update admits
 * one check per context through in_flight, which EndOfCheck clears on every exit.
 */
#include "updater/orchestrator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/boundary/log.h"
#include "core/capabilities/fatal.h"
#include "updater/events.h"
#include "updater/locations.h"
#include "updater/threaded_updater.h"

namespace updater {
namespace {

// Sets in_flight when it was false; false when another check of the context runs.
bool try_begin_check(UpdateOrchestrator& ctx) {
  // Test and set happen under one lock, so two checks starting at once cannot both see false.
  auto began = ctx.in_flight.with([](bool& flag) {
    if (flag) return false;
    flag = true;
    return true;
  });
  // A poisoned lock ends the process rather than leaving the flag's state unknown.
  if (!began.ok()) core::fatal("update check: in_flight lock poisoned");
  return began.value();
}

// Clears in_flight when the check ends, whichever way: its end, an early return, an
// exception, or the task destroyed at a suspension point.
class EndOfCheck {
 public:
  explicit EndOfCheck(std::shared_ptr<UpdateOrchestrator> ctx) : ctx_(std::move(ctx)) {}
  EndOfCheck(const EndOfCheck&) = delete;
  EndOfCheck& operator=(const EndOfCheck&) = delete;
  // Without this reset, one check that ended early would leave in_flight true and drop every later
  // request for the context's life.
  ~EndOfCheck() {
    auto ended = ctx_->in_flight.with([](bool& flag) { flag = false; });
    if (!ended.ok()) core::fatal("update check: in_flight lock poisoned");
  }

 private:
  // Holding the context keeps in_flight alive until the destructor has cleared it.
  std::shared_ptr<UpdateOrchestrator> ctx_;
};

// Removes a folder tree when it goes (links are removed, never followed).
class RemoveTree {
 public:
  explicit RemoveTree(std::string path) : path_(std::move(path)) {}
  RemoveTree(const RemoveTree&) = delete;
  RemoveTree& operator=(const RemoveTree&) = delete;
  ~RemoveTree() {
    std::error_code ec;
    // The error_code overload keeps a removal failure from throwing out of a destructor; whatever
    // cannot be removed is left behind.
    std::filesystem::remove_all(std::filesystem::path(path_), ec);
  }

 private:
  std::string path_;
};

core::CapabilityError error(std::string message) { return core::CapabilityError{std::move(message)}; }

}  // namespace

std::optional<std::string> bundle_version_text(const std::string& bundle) {
  const std::string version_file = join(bundle, "Contents/Resources/version");
  // O_NOFOLLOW refuses a symbolic link as the file itself, and the fstat check below refuses
  // anything but a regular file.
  const int fd = ::open(version_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // One byte more than the 64 allowed. A 64-byte file reads n = 64 and is kept; a longer one fills
  // all 65 bytes and gives none.
  char buffer[65];
  ssize_t n = -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n < 0 || n == static_cast<ssize_t>(sizeof buffer)) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  if (text.ends_with('\n')) text.remove_suffix(1);
  return std::string(text);
}

namespace {

// Why `bundle` is not a well-formed bundle of `expected`, or nothing when it is.
std::optional<std::string> check_bundle(const std::string& bundle, const Version& expected) {
  struct stat st {};
  // lstat rather than stat: a link with the bundle's name counts as missing, just as a plain file
  // does.
  if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "update archive holds no Velmorant.app folder";
  }
  const std::string exe = bundle_executable(bundle);
  // 0100 is the owner's execute bit; a file that only the group or others may run is refused.
  if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0100) == 0) {
    return "update bundle has no executable Contents/MacOS/Velmorant";
  }
  const std::optional<std::string> text = bundle_version_text(bundle);
  if (!text) return "update bundle has no readable Contents/Resources/version";
  auto version = Version::parse(*text);
  // An unreadable version text and any version other than the metadata's are treated alike, so a
  // mislabelled archive is never staged.
  if (!version.ok() || !(version.value() == expected)) {
    return "update bundle's version is not " + expected.text();
  }
  return std::nullopt;
}

// Each check starts from the state stored now, so a version quarantined or staged since an earlier
// check is seen.
async::Task<void> run_check(std::shared_ptr<UpdateOrchestrator> ctx, Version advertised) {
  const UpdaterSettings& settings = *ctx->settings;
  const Version installed = settings.installed_version;

  auto loaded = co_await load_state_keeping_unreadable_aside(ctx->kv);
  if (!loaded.ok()) {
    events::state_load_error(loaded.error().text());
    co_return;
  }
  UpdateState state = std::move(loaded).value();
  if (state.unhealthy_versions.contains(advertised)) {
    events::quarantined(advertised);
    co_return;
  }
  if (!(advertised > installed)) {
    events::not_newer(installed, advertised);
    co_return;
  }
  // Already staged and waiting for the next start, so nothing is done and no event is written.
  if (state.pending_relaunch && state.pending_relaunch->version == advertised) co_return;
  // A release that could not be installed is neither downloaded nor staged: its hand-off
  // would end the start that tried it.
  if (!co_await install_replaceable(ctx)) co_return;
  events::observed_newer(installed, advertised);

  auto fetched = co_await fetch_latest_metadata(ctx);
  if (!fetched.ok()) {
    events::fetch_error(fetched.error().text());
    co_return;
  }
  const UpdateMetadata metadata = std::move(fetched).value();
  const Version release = metadata.version;
  // Compared with the installed version, not the advertised one: metadata naming a release no
  // newer than the installed version is never downloaded.
  if (!(release > installed)) {
    events::metadata_not_newer(installed, release);
    co_return;
  }
  // The metadata may name another version than the one advertised: the same rules apply to
  // it, or a quarantined build would be staged and probed again.
  if (state.unhealthy_versions.contains(release)) {
    events::quarantined(release);
    co_return;
  }
  if (state.pending_relaunch && state.pending_relaunch->version == release) co_return;

  // The archive path is built from the release's text, so each version downloads to its own file.
  const std::string download = download_path(settings.env, release.text());
  make_private_dirs(text_parent(download).value_or(""));
  // Checked after the folders are made. In the temporary-folder fallback, a folder another user
  // created first is therefore caught before anything is written into it.
  if (!update_root_is_private(settings.env)) {
    events::download_error(error("update folder is not private to this user: " +
                                 staging_root(settings.env)));
    co_return;
  }
  auto downloaded =
      co_await ctx->updater->download_file(archive_url(ctx->base_url, metadata), download);
  if (!downloaded.ok()) {
    events::download_error(downloaded.error());
    co_return;
  }
  events::download_complete(release);

  auto verified = co_await ctx->signature->verify(download, metadata.signature_b64);
  if (!verified.ok()) {
    events::refused(release, verified.error().message);
    std::error_code ec;
    // A refused archive is deleted at once; after staging, successful or not, the archive stays.
    std::filesystem::remove(std::filesystem::path(download), ec);
    co_return;
  }

  const std::string staging = staged_bundle_path(settings.env);
  make_private_dirs(text_parent(staging).value_or(""));
  // The staged bundle is about to be replaced: a record that still names it must not
  // survive, or the next start would probe the new build as the old version.
  if (state.pending_relaunch && state.pending_relaunch->staging_path == staging) {
    state.pending_relaunch.reset();
    auto cleared = co_await save_state(ctx->kv, state);
    if (!cleared.ok()) {
      events::state_save_error(cleared.error().text());
      co_return;
    }
  }
  auto staged = co_await stage_update(ctx, download, staging, release);
  if (!staged.ok()) {
    events::stage_error(staged.error());
    co_return;
  }

  // Saved only after the move, so the record never names a staging path that does not yet hold
  // this release. If the save fails, the staged bundle has no record, and a later check downloads
  // and stages it again.
  state.pending_relaunch = PendingRelaunch{release, staging};
  auto saved = co_await save_state(ctx->kv, state);
  if (!saved.ok()) {
    events::state_save_error(saved.error().text());
    co_return;
  }
  events::staged(release);
}

}  // namespace

std::shared_ptr<UpdateOrchestrator> make_orchestrator(
    std::shared_ptr<const UpdaterSettings> settings, std::shared_ptr<core::HttpCapability> http,
    std::shared_ptr<core::KvStoreCapability> kv, std::shared_ptr<core::UpdaterCapability> updater,
    std::shared_ptr<core::SignatureCapability> signature,
    std::shared_ptr<core::UnzipCapability> unzip) {
  auto ctx = std::make_shared<UpdateOrchestrator>();
  ctx->base_url = settings->base_url;
  // Prefers the bundle the process runs from, falling back to the default installed location
  // otherwise.
  ctx->install_path =
      running_bundle(settings->env).value_or(installed_bundle_path(settings->env));
  ctx->http = std::move(http);
  ctx->kv = std::move(kv);
  // Every updater call a check makes goes through this wrapper.
  ctx->updater = std::make_shared<ThreadedUpdaterCapability>(std::move(updater));
  ctx->signature = std::move(signature);
  ctx->unzip = std::move(unzip);
  // Moved last because base_url and install_path above still read through this handle.
  ctx->settings = std::move(settings);
  return ctx;
}

async::Task<result::Result<UpdateMetadata, FetchError>> fetch_latest_metadata(
    std::shared_ptr<UpdateOrchestrator> ctx) {
  core::HttpRequest request;
  request.method = core::HttpMethod::Get;
  // base_url has no trailing slash, so with the "macos" platform this reads
  // {base_url}/macos/artifact/latest.json.
  request.url = ctx->base_url + "/" + ctx->platform + "/artifact/latest.json";
  auto answered = co_await ctx->http->request(std::move(request));
  if (!answered.ok()) {
    co_return result::Err{FetchError{FetchError::Kind::Http, answered.error().message}};
  }
  const core::HttpResponse& response = answered.value();
  switch (response.status) {
    case 200:
      // The body's bytes are viewed in place and parsed while the response is still held.
      co_return parse_metadata(std::string_view(
          reinterpret_cast<const char*>(response.body.data()), response.body.size()));
    case 404:
      co_return result::Err{FetchError{FetchError::Kind::NotFound, {}}};
    case 503:
      co_return result::Err{FetchError{FetchError::Kind::Unavailable, {}}};
    default:
      co_return result::Err{FetchError{FetchError::Kind::Http,
                                       "unexpected status " + std::to_string(response.status)}};
  }
}

void spawn_update_check(std::shared_ptr<UpdateOrchestrator> ctx, Version advertised) {
  core::TimerRuntime& runtime = ctx->settings->timer_runtime();
  // The handle moves into the task, which keeps the context alive for as long as the check runs.
  runtime.spawn(check_for_update(std::move(ctx), advertised));
}

async::Task<void> check_for_update(std::shared_ptr<UpdateOrchestrator> ctx, Version advertised) {
  // A refused check never touches in_flight, which is why EndOfCheck is made only after the flag
  // has been taken.
  if (!try_begin_check(*ctx)) co_return;
  EndOfCheck end(ctx);
  try {
    co_await run_check(ctx, advertised);
  } catch (...) {
    core::log_line("update check: ended by an unexpected failure");
  }
}

async::Task<core::CapabilityResult<void>> stage_update(std::shared_ptr<UpdateOrchestrator> ctx,
                                                      std::string download_path,
                                                      std::string staging_path,
                                                      Version expected) {
  // A folder of our own, made fresh: nothing an earlier extraction or another process left
  // beside the archive can mix into what is staged.
  std::string pattern = join(text_parent(download_path).value_or("."), ".unpack-XXXXXX");
  // mkdtemp rewrites the trailing X's in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // With no parent in download_path, the pattern falls back to the current directory.
  if (::mkdtemp(buffer.data()) == nullptr) {
    co_return result::Err{error("could not create a private folder to unpack into")};
  }
  const std::string unpack_dir(buffer.data());
  // Made right after the folder exists, so every return below, error or success, removes the
  // unpacked tree.
  RemoveTree remove_unpacked(unpack_dir);

  auto unpacked = co_await ctx->unzip->unzip(download_path, unpack_dir);
  if (!unpacked.ok()) co_return result::Err{unpacked.error()};
  const std::string bundle = join(unpack_dir, kBundleName);
  // Checked inside the private folder, so a bundle of the wrong version or without an executable
  // never reaches the staging path.
  if (auto why = check_bundle(bundle, expected)) co_return result::Err{error(*why)};
  // The shell's move builds the new tree beside the destination and swaps, so the previous
  // staged bundle stays whole until the new one is in place.
  auto moved = co_await ctx->updater->fs_move(bundle, staging_path);
  if (!moved.ok()) co_return result::Err{moved.error()};
  co_return core::CapabilityResult<void>();
}

async::Task<bool> install_replaceable(std::shared_ptr<UpdateOrchestrator> ctx) {
  auto asked = co_await ctx->updater->can_replace(ctx->install_path);
  if (asked.ok() && asked.value()) co_return true;
  // exchange returns the old value, so only the first no of this context writes the event, even
  // when checks run on several threads.
  if (!ctx->told_install_not_replaceable.exchange(true)) {
    events::install_folder_not_writable(
        text_parent(ctx->install_path).value_or(ctx->install_path));
  }
  co_return false;
}

void make_private_dirs(const std::string& path) {
  if (path.empty()) return;
  // Starting past a leading slash skips the empty root component: for "/a/b" the loop makes "/a"
  // and then "/a/b".
  std::size_t pos = path.front() == '/' ? 1 : 0;
  // After the last component pos equals size(); find then gives npos, slash equals pos, and
  // nothing more is made.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    // Empty components from doubled slashes such as "a//b" are skipped.
    if (slash > pos) {
      const std::string prefix = path.substr(0, slash);
      // An existing entry passes even when it is not a folder; the next mkdir beneath it then
      // fails and stops the walk.
      if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
    pos = slash + 1;
  }
}

bool update_root_is_private(const Environment& env) {
  if (data_folder(env) && cache_folder(env)) return true;
  // Either fallback is the same folder: the staging identifier in the temporary folder.
  struct stat st {};
  const std::string root = join(env.temp_dir, kStagingId);
  // The root must be a folder rather than a link to one, owned by the effective user, with neither
  // group nor others able to write (mask 022).
  return ::lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

}  // namespace updater
