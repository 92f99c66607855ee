// The updater with the shell's real services in-process: HTTP (libcurl) against the release
// endpoints on loopback, files and processes, the helper library's signature check and
// extraction. Each case runs in a fresh temporary root standing in for the home folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/capabilities/http.h"
#include "core/capabilities/inline_capabilities.h"
#include "core/capabilities/response_observers.h"
#include "core/capabilities/threaded_capabilities.h"
#include "core/testing/fake_shell.h"
#include "devservice/make_release.h"
#include "devservice/testing/release_keys.h"
#include "devservice/testing/release_server.h"
#include "lib/async/block_on.h"
#include "shell/services/signature_callback_impl.h"
#include "shell/services/updater_callback_impl.h"
#include "shell/services/url_session_http_callback.h"
#include "updater/boot_modes.h"
#include "updater/orchestrator.h"
#include "updater/startup.h"
#include "updater/testing/quit_directly.h"
#include "updater/testing/temp_root.h"
#include "zarnit-core/testing/zip_maker.h"
#include "zarnit-core/zarnit.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

std::string ev(const std::string& rest) { return "[updater] event=updater." + rest; }

// Makes any missing parent folders first. The stream is a temporary, so it is closed and flushed
// before chmod sets `mode`.
void write_file(const fs::path& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// Lays out a minimal bundle: a shell-script executable that runs `script`, mode 0755 so it can be
// launched, and a version file holding `version` with no trailing newline.
void make_bundle(const fs::path& bundle, const std::string& version, const std::string& script) {
  write_file(bundle / "Contents/MacOS/Velmorant", "#!/bin/sh\n" + script + "\n", 0755);
  write_file(bundle / "Contents/Resources/version", version);
}

// A temporary root with a home folder, a signing key, a release folder served on loopback and
// the real services behind the updater's capabilities.
class SystemFixture {
 public:
  // Members are constructed in declaration order, so root and log already exist when keys is
  // generated and before any code in this body runs.
  SystemFixture() : keys(devservice::testing::generate_pem_key_pair()) {
    const std::string home = root.path() + "/home";
    fs::create_directories(home);
    // The folder of the installed bundle, which a release must be able to replace.
    fs::create_directories(root.path() + "/Applications");
    devservice::testing::write_private_file(root.path() + "/private.pem", keys.private_pem);
    write_file(root.path() + "/public.pem", keys.public_pem);
    // The server serves the root's release folder, which publish() fills through make_release.
    server = std::make_unique<devservice::testing::ReleaseServer>(fs::path(root.path()) /
                                                                  "release");
    auto s = std::make_shared<UpdaterSettings>();
    s->base_url = server->base_url();
    s->installed_version = Version::parse("0.1.0.37").value();
    s->env.executable = root.path() + "/Applications/Velmorant.app/Contents/MacOS/Velmorant";
    s->env.home = home;
    // temp_dir is the root itself, so whatever the updater puts there goes away with the root.
    s->env.temp_dir = root.path();
    settings = s;

    shell::UpdaterOptions updater_options;
    updater_options.protectedHomes = {home};
    // The signature and unzip callbacks share one Zarnit, which is given the path of public.pem;
    // ReleaseSignedByAnotherKeyIsRefused rewrites that file after this point.
    auto zarnit = std::make_shared<const zarnit::Zarnit>(
        zarnit::ZarnitOptions{root.path() + "/public.pem"});
    caps.app = std::make_shared<core::FfiAppCapability>(fakes.app);
    // Aliasing constructor with an empty owner: the pointer refers to the fixture's observers
    // without sharing ownership, so the fixture's own observers member keeps the object alive and
    // the capability holds no count on it.
    std::shared_ptr<core::ResponseObservers> unowned(std::shared_ptr<void>(), observers.get());
    caps.http = std::make_shared<core::FfiHttpCapability>(
        std::make_shared<shell::URLSessionHttpCallback>(), unowned);
    caps.kv = std::make_shared<core::FfiKvStoreCapability>(fakes.kv);
    caps.updater = std::make_shared<core::FfiUpdaterCapability>(
        std::make_shared<shell::UpdaterCallbackImpl>(updater_options));
    caps.signature = std::make_shared<core::FfiSignatureCapability>(
        std::make_shared<shell::SignatureCallbackImpl>(zarnit));
    caps.unzip = std::make_shared<core::FfiUnzipCapability>(
        std::make_shared<shell::UnzipCallbackImpl>(zarnit));
    // The orchestrator gets the real HTTP, updater, signature and unzip capabilities and the fake
    // key-value store; caps.app is not passed here and is used only by the startup test.
    ctx = make_orchestrator(settings, caps.http, caps.kv, caps.updater, caps.signature,
                            caps.unzip);
  }

  // Builds a bundle of `version` and publishes it signed with the fixture's key.
  devservice::Release publish(const std::string& version) {
    // Each version is built under build/<version>, apart from the home and the Applications
    // folder.
    const fs::path bundle = fs::path(root.path()) / "build" / version / "Velmorant.app";
    make_bundle(bundle, version, "exit 0");
    // make_release signs the bundle with private.pem and writes the release into the folder the
    // server serves.
    auto release = devservice::make_release(
        {bundle.string(), root.path() + "/private.pem", root.path() + "/release", ""});
    // On failure the test is marked failed with make_release's error text.
    EXPECT_TRUE(release.ok()) << (release.ok() ? "" : release.error());
    return release.value();
  }

  // The settings were made non-const by make_shared in the constructor, so writing through
  // const_cast is defined; this lets a test change the executable after the orchestrator has been
  // built.
  void mutable_executable(std::string path) {
    const_cast<UpdaterSettings&>(*settings).env.executable = std::move(path);
  }
  // The same write-through, for the health probe's time limit in milliseconds.
  void mutable_timeout(std::uint32_t ms) {
    const_cast<UpdaterSettings&>(*settings).probe_timeout_ms = ms;
  }

  void check(const char* advertised) {
    // Runs one update check to completion on this thread, as if the release endpoint had
    // advertised `advertised`.
    async::block_on(check_for_update(ctx, Version::parse(advertised).value()));
  }

  // Keeps only updater lines from the captured log and drops each one's final character, so the
  // result compares directly with ev(...) strings.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
      if (line.starts_with("[updater]")) out.push_back(line.substr(0, line.size() - 1));
    }
    return out;
  }

  // Paths the updater derives from the environment: where a verified bundle is staged, and where
  // version `v`'s archive is downloaded.
  std::string staged() const { return staged_bundle_path(settings->env); }
  std::string download(const char* v) const { return download_path(settings->env, v); }

  updater::testing::TempRoot root;
  core::LogCapture log;
  devservice::testing::PemKeyPair keys;
  std::unique_ptr<devservice::testing::ReleaseServer> server;
  core::FakeShell fakes;  // the application and the key-value store
  std::shared_ptr<core::ResponseObservers> observers = std::make_shared<core::ResponseObservers>();
  Capabilities caps;
  std::shared_ptr<const UpdaterSettings> settings;
  std::shared_ptr<UpdateOrchestrator> ctx;
};

// A release signed with the fixture's key goes the whole way: newer version seen, archive
// downloaded and kept, bundle unpacked into the staging place.
TEST(UpdaterSystem, SignedReleaseIsStaged) {
  SystemFixture f;
  f.publish("0.1.0.38");
  f.check("0.1.0.38");
  EXPECT_EQ(f.events(), (std::vector<std::string>{
                            ev("observed_newer installed=0.1.0.37 advertised=0.1.0.38"),
                            ev("download_complete version=0.1.0.38"),
                            ev("staged version=0.1.0.38")}));
  EXPECT_TRUE(fs::is_regular_file(f.staged() + "/Contents/MacOS/Velmorant"));
  EXPECT_TRUE(fs::exists(f.download("0.1.0.38")));
  // The .cache folder under the home must carry mode 0700.
  struct stat st {};
  ASSERT_EQ(::stat((f.root.path() + "/home/.cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(UpdaterSystem, ReleaseSignedByAnotherKeyIsRefused) {
  SystemFixture f;
  f.publish("0.1.0.38");
  // Overwrites public.pem with a fresh pair's public key after signing, so the key on file is not
  // the one that signed the release; the last event must be a refusal, with nothing downloaded or
  // staged.
  write_file(f.root.path() + "/public.pem", devservice::testing::generate_pem_key_pair().public_pem);
  f.check("0.1.0.38");
  ASSERT_FALSE(f.events().empty());
  EXPECT_EQ(f.events().back(),
            ev("refused version=0.1.0.38 reason=signature verification failed"));
  EXPECT_FALSE(fs::exists(f.download("0.1.0.38")));
  EXPECT_FALSE(fs::exists(f.staged()));
}

TEST(UpdaterSystem, CutDownloadsStageNothing) {
  struct Case {
    devservice::ReleaseFault fault;
    std::string last_event_start;
  };
  // drop_after must end in a download error and short_body in a refusal of the version; in both
  // cases no bundle may be staged.
  const Case cases[] = {
      {{devservice::ReleaseFault::Kind::drop_after, 0, 100}, ev("download_error error=")},
      {{devservice::ReleaseFault::Kind::short_body, 0, 100}, ev("refused version=0.1.0.38")},
  };
  // Each case builds its own fixture and server, so a queued fault does not carry over to the next
  // case.
  for (const Case& c : cases) {
    SystemFixture f;
    f.publish("0.1.0.38");
    f.server->releases().push_fault(c.fault);
    f.check("0.1.0.38");
    ASSERT_FALSE(f.events().empty());
    EXPECT_TRUE(f.events().back().starts_with(c.last_event_start)) << f.events().back();
    EXPECT_FALSE(fs::exists(f.staged()));
  }
}

// The archive is signed with the fixture's own key, so it passes the signature check and the
// failure has to come from extraction.
TEST(UpdaterSystem, HostileArchiveLeavesNothingOutsideItsFolder) {
  SystemFixture f;
  const fs::path release = fs::path(f.root.path()) / "release";
  fs::create_directories(release);
  const std::string zip = (release / "evil.zip").string();
  zarnit::testing::ZipMaker maker(zip);
  // "../x" names a path one level above the folder being unpacked into; 0100755 is the
  // regular-file type bits plus permissions 0755.
  maker.file("Velmorant.app/Contents/Resources/version", "0.1.0.38")
      .file("../x", "escaped")
      .file("Velmorant.app/Contents/MacOS/Velmorant", "#!/bin/sh\n", 0100755);
  maker.close();
  auto seed = devservice::read_private_key_seed(f.keys.private_pem);
  auto signature = devservice::sign_file(zip, seed.value());
  // latest.json is written by hand instead of by make_release, pointing the updater at evil.zip
  // through the server's artifact path.
  write_file(release / "latest.json",
             "{\"version\":\"0.1.0.38\",\"app_zip_url\":\"/macos/artifact/evil.zip\","
             "\"signature_b64\":\"" + signature.value() + "\"}");
  f.check("0.1.0.38");
  ASSERT_FALSE(f.events().empty());
  EXPECT_TRUE(f.events().back().starts_with(ev("stage_error error="))) << f.events().back();
  // The downloads folder is the parent of the archive path; neither it nor the folder above may
  // gain an x, and no .unpack- working folder may be left in it.
  const fs::path updates = fs::path(f.download("0.1.0.38")).parent_path();
  EXPECT_FALSE(fs::exists(updates / "x"));
  EXPECT_FALSE(fs::exists(updates.parent_path() / "x"));
  for (const auto& entry : fs::directory_iterator(updates)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".unpack-")) << entry.path();
  }
  EXPECT_FALSE(fs::exists(f.staged()));
}

// The wait-for-pid handoff must leave the installed bundle alone while the old process lives and
// replace it with the staged one once it has ended.
TEST(UpdaterSystem, HandoffCopiesNothingWhileTheOldProcessRuns) {
  SystemFixture f;
  const fs::path installed = fs::path(f.root.path()) / "Applications/Velmorant.app";
  make_bundle(installed, "0.1.0.37", "exit 0");
  make_bundle(f.staged(), "0.1.0.38", "exit 0");
  // The handoff runs as if launched from the staged bundle's executable.
  f.mutable_executable(f.staged() + "/Contents/MacOS/Velmorant");

  // The forked child plays the old application: pause() blocks until a signal arrives, and _exit
  // keeps the copy from running the parent's exit handlers.
  const pid_t old_app = ::fork();
  if (old_app == 0) {
    ::pause();
    ::_exit(0);
  }
  // boot_task blocks in this thread while old_app lives, so the main thread can read the installed
  // bundle meanwhile.
  std::thread handoff([&] {
    async::block_on(boot_task({"--wait-for-pid-then-replace-and-run", std::to_string(old_app),
                               installed.string()},
                              f.caps, f.settings));
  });
  // The old process still runs: the installed bundle is untouched.
  std::ifstream before(installed / "Contents/Resources/version");
  std::string version;
  before >> version;
  EXPECT_EQ(version, "0.1.0.37");
  ::kill(old_app, SIGKILL);
  ::waitpid(old_app, nullptr, 0);
  // Only after SIGKILL and waitpid has reaped the child may the handoff go on; join waits for it
  // to finish.
  handoff.join();
  std::ifstream after(installed / "Contents/Resources/version");
  after >> version;
  EXPECT_EQ(version, "0.1.0.38");
  // The handoff path is expected to log no updater event at all.
  EXPECT_TRUE(f.events().empty());
}

// A staged build that crashes or hangs must fail its health probe at startup, and its staged
// bundle must be removed.
TEST(UpdaterSystem, ProbeOfACrashingOrHangingBuildFails) {
  struct Case {
    std::string script;
    std::uint32_t timeout_ms;
  };
  // The crashing script gets a long limit so it ends by its own signal; the hanging one gets 300
  // ms, well below its 30 s sleep.
  for (const Case& c : {Case{"kill -SEGV $$", 30000}, Case{"exec sleep 30", 300}}) {
    SystemFixture f;
    f.mutable_timeout(c.timeout_ms);
    make_bundle(f.staged(), "0.1.0.38", c.script);
    UpdateState pending;
    pending.pending_relaunch = PendingRelaunch{Version::parse("0.1.0.38").value(), f.staged()};
    const std::string json = encode_state(pending).value();
    f.fakes.kv->put(kStateKey, core::Bytes(json.begin(), json.end()));
    // Back to the installed executable, so startup runs as the old build with a relaunch pending.
    f.mutable_executable(f.root.path() + "/Applications/Velmorant.app/Contents/MacOS/Velmorant");
    async::block_on(startup_task(f.ctx, testing::quit_directly(f.caps.app), f.observers));
    ASSERT_FALSE(f.events().empty());
    // The first event must report a probe failure whose exit result is wrapped in Ok(, and the
    // second check rules out Ok(0), a clean exit.
    EXPECT_TRUE(f.events()[0].starts_with(ev("health_probe_fail version=0.1.0.38 exit=Ok(")))
        << f.events()[0];
    EXPECT_NE(f.events()[0], ev("health_probe_fail version=0.1.0.38 exit=Ok(0)"));
    EXPECT_FALSE(fs::exists(f.staged()));
  }
}

}  // namespace
}  // namespace updater
