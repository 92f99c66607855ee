// The start-up task and the response observer over the fake shell.
#include "updater/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/capabilities/timer_runtime.h"
#include "core/testing/gate.h"
#include "lib/async/block_on.h"
#include "updater/testing/forwarding_updater.h"
#include "updater/testing/quit_directly.h"
#include "updater/testing/updater_fixture.h"

namespace updater {
namespace {

using testing::UpdaterFixture;
using testing::ev;
using testing::kMeta;
using testing::v;

async::Task<void> signal_done(std::shared_ptr<std::promise<void>> done) {
  done->set_value();
  co_return;
}

// A fixture whose checks run on a runtime of its own, so a test can wait for them.
class StartupFixture : public UpdaterFixture {
 public:
  StartupFixture() {
    mutable_settings().timers = &runtime;
    std::filesystem::create_directories(*settings->env.executable);
    std::filesystem::remove(*settings->env.executable);
  }
  void run() {
    async::block_on(startup_task(ctx, testing::quit_directly(caps.app), observers));
    drain();
  }
  // Waits until the tasks the runtime had when called have run (they never suspend here:
  // the fakes answer inside their calls).
  void drain() {
    auto done = std::make_shared<std::promise<void>>();
    auto ready = done->get_future();
    runtime.spawn(signal_done(done));
    ready.wait();
  }
  // Drains until no check of the context runs.
  void wait_until_idle() {
    for (;;) {
      drain();
      if (ctx->in_flight.with([](bool& b) { return !b; }).value()) return;
    }
  }
  // A pending record; without a path, for the staged bundle, which is then written.
  void pend(const char* version, std::string path = {}) {
    if (path.empty()) write_bundle(staged(), version);
    UpdateState s;
    s.pending_relaunch = PendingRelaunch{v(version), path.empty() ? staged() : path};
    store_state(s);
  }
  std::string probe_call() const {
    return "spawn_and_wait <root>/home/.local/share/"
           "com.kestrune.velmorant.app.staging/staged/Velmorant.app/Contents/MacOS/Velmorant "
           "--health 30000";
  }
  std::size_t count(const std::string& call) const {
    const auto c = calls();
    return static_cast<std::size_t>(std::count(c.begin(), c.end(), call));
  }
  std::size_t count_prefix(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& call : calls()) n += call.starts_with(prefix) ? 1 : 0;
    return n;
  }

  core::TimerRuntime runtime;
};

TEST(StartupTask, WithoutPendingRecordRegistersTheObserverAndProbesTheService) {
  for (bool stored : {false, true}) {
    StartupFixture f;
    if (stored) f.store_state(UpdateState{});
    f.answer(404, "");
    f.run();
    EXPECT_EQ(f.events(),
              (std::vector<std::string>{ev("startup_probe_error error=no update available (404)")}));
    EXPECT_EQ(f.count_prefix("spawn_and_wait"), 0u);
    EXPECT_EQ(f.count(kMeta), 1u);
    EXPECT_EQ(f.count("quit"), 0u);
    // The observer is in place: an advertised version starts a check.
    f.answer(404, "");
    f.observers->notify(core::HttpResponse{200, {{"X-Latest-Version", "0.1.0.38"}}, {}});
    f.drain();
    EXPECT_EQ(f.count(kMeta), 2u);
  }
}

TEST(StartupTask, PassingProbeHandsOverAndQuits) {
  StartupFixture f;
  f.pend("0.1.0.38");
  f.shell.updater->exit_status.push(0);
  f.run();
  EXPECT_EQ(f.events(), (std::vector<std::string>{ev("health_probe_pass version=0.1.0.38"),
                                                   ev("handoff_complete version=0.1.0.38")}));
  const std::string staged_exe =
      "<root>/home/.local/share/com.kestrune.velmorant.app.staging/staged/"
      "Velmorant.app/Contents/MacOS/Velmorant";
  EXPECT_EQ(f.count("spawn_detached " + staged_exe + " --wait-for-pid-then-replace-and-run " +
                    std::to_string(::getpid()) + " <root>/Applications/Velmorant.app"),
            1u);
  EXPECT_FALSE(f.stored_state()->pending_relaunch);
  EXPECT_EQ(f.count("quit"), 1u);
  EXPECT_EQ(f.count_prefix("http_request"), 0u);
  // No observer was registered.
  f.observers->notify(core::HttpResponse{200, {{"x-latest-version", "0.1.0.38"}}, {}});
  f.drain();
  EXPECT_EQ(f.count_prefix("http_request"), 0u);
}

// The shell's updater with a probe that cannot be run at all (as when the thread of the call
// ends without an answer); every other operation as the shell does it.
class ProbeErrorUpdater final : public testing::ForwardingUpdater {
 public:
  using ForwardingUpdater::ForwardingUpdater;
  core::CapabilityTask<std::int32_t> spawn_and_wait(std::string, std::vector<std::string>,
                                                    std::uint32_t) override {
    co_return core::capability_error("updater operation thread ended without a result");
  }
};

TEST(StartupTask, FailingProbeQuarantinesAndRunsOn) {
  struct Case {
    std::optional<std::int32_t> status;  // none: the probe answers an error
    std::string exit_form;
  };
  const Case cases[] = {
      {3, "Ok(3)"},
      {-1, "Ok(-1)"},
      {std::nullopt,
       "Err(CapabilityError(\"updater operation thread ended without a result\"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_form);
    StartupFixture f;
    if (c.status) {
      f.shell.updater->exit_status.push(*c.status);
    } else {
      f.caps.updater = std::make_shared<ProbeErrorUpdater>(f.caps.updater);
      f.rebuild();
    }
    f.pend("0.1.0.38");
    std::filesystem::create_directories(f.staged());
    f.shell.updater->remove_ok.push_fn([&f] {
      std::filesystem::remove_all(f.staged());
      return true;
    });
    f.answer(404, "");
    f.run();
    EXPECT_EQ(f.events(),
              (std::vector<std::string>{
                  ev("health_probe_fail version=0.1.0.38 exit=" + c.exit_form),
                  ev("startup_probe_error error=no update available (404)")}));
    EXPECT_EQ(f.count(f.probe_call()), c.status ? 1u : 0u);
    const UpdateState after = *f.stored_state();
    EXPECT_FALSE(after.pending_relaunch);
    EXPECT_TRUE(after.unhealthy_versions.contains(v("0.1.0.38")));
    EXPECT_EQ(f.count("fs_remove <root>/home/.local/share/"
                      "com.kestrune.velmorant.app.staging/staged/Velmorant.app"),
              1u);
    EXPECT_FALSE(std::filesystem::exists(f.staged()));
    EXPECT_EQ(f.count("quit"), 0u);
  }
}

TEST(StartupTask, FailedHandoffStartKeepsThePendingRecord) {
  StartupFixture f;
  f.pend("0.1.0.38");
  f.shell.updater->exit_status.push(0);
  f.shell.updater->spawn_ok.push(false);
  f.answer(404, "");
  f.run();
  EXPECT_EQ(f.events(),
            (std::vector<std::string>{ev("health_probe_pass version=0.1.0.38"),
                                      ev("handoff_error error=CapabilityError(\"spawn failed\")"),
                                      ev("startup_probe_error error=no update available (404)")}));
  EXPECT_EQ(f.stored_state()->pending_relaunch->version, v("0.1.0.38"));
  EXPECT_EQ(f.count("quit"), 0u);
  EXPECT_EQ(f.count(kMeta), 1u);
}

// A staged build that could not replace the installed bundle is neither probed nor handed
// over, so the start does not end: it names the folder once, keeps the build pending for a
// start that can replace the bundle, and runs on with its observer and start-up probe, whose
// check (for a newer release here) downloads nothing and says nothing more.
TEST(StartupTask, AnInstallThisUserCannotReplaceIsNotHandedOver) {
  StartupFixture f;
  f.pend("0.1.0.38");
  f.shell.updater->replaceable.set_default(false);
  f.serve_metadata("0.1.0.39");
  f.run();
  f.wait_until_idle();
  EXPECT_EQ(f.events(), std::vector<std::string>{ev("install_folder_not_writable folder=" +
                                                    f.root.path() + "/Applications")});
  EXPECT_EQ(f.count_prefix("spawn_"), 0u);
  EXPECT_EQ(f.count("quit"), 0u);
  EXPECT_EQ(f.count(kMeta), 1u);
  EXPECT_EQ(f.count_prefix("can_replace"), 2u);
  EXPECT_EQ(f.count_prefix("download_file"), 0u);
  const UpdateState after = *f.stored_state();
  EXPECT_EQ(after.pending_relaunch, (PendingRelaunch{v("0.1.0.38"), f.staged()}));
  EXPECT_TRUE(after.unhealthy_versions.empty());
  EXPECT_TRUE(std::filesystem::exists(f.staged()));
}

// Records that must not be probed: one naming another folder (the home folder here), and one
// for a build not newer than the running one. Each is cleared; nothing is run or removed.
TEST(StartupTask, RecordsThatAreNeverProbed) {
  struct Case {
    const char* version;
    bool other_path;
  };
  for (const Case& c : {Case{"0.1.0.38", true}, Case{"0.1.0.37", false}, Case{"0.1.0.2", false}}) {
    StartupFixture f;
    f.pend(c.version, c.other_path ? *f.settings->env.home : std::string());
    f.answer(404, "");
    f.run();
    EXPECT_EQ(f.count_prefix("spawn_and_wait"), 0u);
    EXPECT_EQ(f.count_prefix("fs_remove"), 0u);
    const UpdateState after = *f.stored_state();
    EXPECT_FALSE(after.pending_relaunch);
    EXPECT_TRUE(after.unhealthy_versions.empty());
    EXPECT_TRUE(std::filesystem::exists(*f.settings->env.home));
    EXPECT_EQ(f.events(),
              (std::vector<std::string>{ev("startup_probe_error error=no update available (404)")}));
  }
}

// The hand-off process finds its bundle by the kernel's view of its executable: a staged
// bundle it would not recognise as its own is never handed over to, and the application, its
// probe passed, runs on with the record cleared.
TEST(StartupTask, AStagedBundleThatWouldNotKnowItselfIsNotHandedOver) {
  struct Case {
    const char* name;
    std::function<void(StartupFixture&)> shape;
  };
  const Case cases[] = {
      {"its executable is a link into another bundle",
       [](StartupFixture& f) {
         const std::string other = f.root.path() + "/Other.app";
         UpdaterFixture::write_bundle(other, "0.1.0.38");
         const std::string exe = f.staged() + "/Contents/MacOS/Velmorant";
         std::filesystem::remove(exe);
         std::filesystem::create_symlink(other + "/Contents/MacOS/Velmorant", exe);
       }},
      {"the bundle is a link to a folder not shaped as a bundle",
       [](StartupFixture& f) {
         const std::string elsewhere = f.root.path() + "/elsewhere";
         std::filesystem::rename(f.staged(), elsewhere);
         std::filesystem::create_directory_symlink(elsewhere, f.staged());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupFixture f;
    f.pend("0.1.0.38");
    c.shape(f);
    f.shell.updater->exit_status.push(0);
    f.answer(404, "");
    f.run();
    EXPECT_EQ(f.count_prefix("spawn_detached"), 0u);
    EXPECT_EQ(f.count("quit"), 0u);
    EXPECT_FALSE(f.stored_state()->pending_relaunch);
    EXPECT_TRUE(f.stored_state()->unhealthy_versions.empty());
    EXPECT_EQ(f.events(),
              (std::vector<std::string>{ev("health_probe_pass version=0.1.0.38"),
                                        ev("startup_probe_error error=no update available (404)")}));
    const auto messages = f.log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("updater: "); }),
              1);
  }
}

// However HOME is spelled, the staged bundle is handed over to.
TEST(StartupTask, HandsOverHoweverHomeIsSpelled) {
  for (const char* suffix : {"-link", "/", "/."}) {
    SCOPED_TRACE(suffix);
    StartupFixture f;
    std::string home = *f.settings->env.home;
    if (std::string_view(suffix) == "-link") {
      std::filesystem::create_directory_symlink(home, home + suffix);
    }
    f.mutable_settings().env.home = home + suffix;
    f.pend("0.1.0.38");
    f.shell.updater->exit_status.push(0);
    f.run();
    EXPECT_EQ(f.count_prefix("spawn_detached"), 1u);
    EXPECT_EQ(f.count("quit"), 1u);
  }
}

// An unreadable record at start-up is kept aside; the application goes on to its start-up
// probe, whose check can stage again.
TEST(StartupTask, AnUnreadableRecordIsKeptAsideAndTheStartGoesOn) {
  StartupFixture f;
  f.shell.kv->put(kStateKey, testing::bytes_of("{\"pending_relaunch\":"));
  f.answer(404, "");
  f.run();
  EXPECT_EQ(f.shell.kv->contents().at(kUnreadableStateKey),
            testing::bytes_of("{\"pending_relaunch\":"));
  EXPECT_EQ(f.stored_state(), UpdateState{});
  EXPECT_EQ(f.count_prefix("spawn_and_wait"), 0u);
  EXPECT_EQ(f.count(kMeta), 1u);
}

// A binary outside an application bundle (a build folder) never updates itself.
TEST(StartupTask, ExecutableOutsideABundleTurnsSelfUpdateOff) {
  StartupFixture f;
  f.mutable_settings().env.executable = f.root.path() + "/build/shell/velmorant";
  f.pend("0.1.0.38");
  f.run();
  EXPECT_TRUE(f.events().empty());
  EXPECT_EQ(f.calls(), std::vector<std::string>{});
  f.observers->notify(core::HttpResponse{200, {{"x-latest-version", "0.1.0.39"}}, {}});
  f.drain();
  EXPECT_EQ(f.calls(), std::vector<std::string>{});
  const auto messages = f.log.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with("updater: "); }),
            1);
}

TEST(ResponseObserver, FirstMatchingHeaderDecides) {
  struct Case {
    std::vector<core::HttpHeaderPair> headers;
    bool checks;
  };
  const Case cases[] = {
      {{{"x-latest-version", "0.1.0.38"}}, true},
      {{{"X-LATEST-VERSION", "v0.1.0.38"}}, true},
      {{{"content-type", "x"}, {"X-Latest-Version", "0.1.0.38"}}, true},
      {{{"x-latest-version", "banana"}}, false},
      {{{"x-latest-version", "banana"}, {"x-latest-version", "0.1.0.38"}}, false},
      {{{"x-latest-versions", "0.1.0.38"}}, false},
      {{{"x-latest-version ", "0.1.0.38"}}, false},
      {{{"x_latest_version", "0.1.0.38"}}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    StartupFixture f;
    f.answer(404, "");
    auto observer = make_response_observer(f.ctx);
    observer(core::HttpResponse{200, c.headers, {}});
    f.drain();
    EXPECT_EQ(f.count(kMeta), c.checks ? 1u : 0u)
        << (c.headers.empty() ? "(none)" : c.headers[0].first);
  }
}

// The start-up probe's own response advertises a version and the metadata names one: both
// ask for a check of the one context, and one finding the other running is dropped.
TEST(StartupTask, ProbeResponseAndMetadataShareOneCheck) {
  StartupFixture f;
  f.serve_metadata("0.1.0.38", "/files/app.zip", {{"x-latest-version", "0.1.0.38"}});
  f.serve_metadata("0.1.0.38");
  f.serve_metadata("0.1.0.38");
  auto gate = std::make_shared<core::Gate>();
  f.shell.updater->download_ok.push_fn([gate] {
    gate->wait();
    return false;
  });
  f.run();
  // The check that runs is held in its download (on a thread of its own).
  for (std::size_t n = 1; f.count_prefix("download_file") == 0; ++n) {
    f.shell.journal->wait_for_calls(n);
  }
  const auto events = f.events();
  EXPECT_LE(std::count(events.begin(), events.end(),
                       ev("observed_newer installed=0.1.0.37 advertised=0.1.0.38")),
            1);
  gate->open();
  f.wait_until_idle();
  EXPECT_EQ(f.count_prefix("download_file"), 1u);
}

}  // namespace
}  // namespace updater
