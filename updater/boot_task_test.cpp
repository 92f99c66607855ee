// The boot task's modes over the fake shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lib/async/block_on.h"
#include "updater/boot_modes.h"
#include "updater/testing/home_spellings.h"
#include "updater/testing/updater_fixture.h"

namespace updater {
namespace {

using testing::UpdaterFixture;
using testing::ev;

// The boot task over the fake shell, run from the staged bundle (as the start-up hook starts
// it) with an installed bundle to replace.
class BootFixture : public UpdaterFixture {
 public:
  BootFixture() {
    mutable_settings().env.executable = staged() + "/Contents/MacOS/Velmorant";
    write_bundle(staged(), "0.1.0.38");
    write_bundle(installed(), "0.1.0.37");
  }
  std::string installed() const { return root.path() + "/Applications/Velmorant.app"; }
  void boot(std::vector<std::string> args) {
    async::block_on(boot_task(std::move(args), caps, settings));
  }
  // The calls, in order, without the key-value store's.
  std::vector<std::string> boot_calls() const { return calls(); }
};

const std::string kStaged =
    "<root>/home/.local/share/com.kestrune.velmorant.app.staging/staged/"
    "Velmorant.app";
const std::string kInstalled = "<root>/Applications/Velmorant.app";

TEST(BootTask, HandoffWaitsCopiesStartsTheResidueModeAndQuits) {
  BootFixture f;
  f.boot({"--wait-for-pid-then-replace-and-run", "+123", f.installed()});
  EXPECT_EQ(f.boot_calls(),
            (std::vector<std::string>{
                "wait_for_pid_exit 123", "fs_copy_dir " + kStaged + " " + kInstalled,
                "kv_get updater/install_failures/v1",
                "spawn_detached " + kInstalled + "/Contents/MacOS/Velmorant --delete-update-residue",
                "quit"}));
  EXPECT_TRUE(f.events().empty());
}

// The text stored under `key`, or "(none)".
std::string stored_text(const BootFixture& f, const std::string& key) {
  const auto contents = f.shell.kv->contents();
  const auto it = contents.find(key);
  return it == contents.end() ? "(none)" : std::string(it->second.begin(), it->second.end());
}

// `text` with the fixture's root folder written "<root>", as calls() writes it.
std::string unrooted(const BootFixture& f, std::string text) {
  for (std::size_t at; (at = text.find(f.root.path())) != std::string::npos;) {
    text.replace(at, f.root.path().size(), "<root>");
  }
  return text;
}

// Every end of a hand-off that did not replace the bundle (a failed wait, a hand-off not run
// from the staged bundle, a refused target, a copy that fails all the same) says why in one
// line and counts one failed install of the release that was staged (the running build's when
// it runs from the staged bundle, else the one the staged bundle holds). It starts the build
// at the target again through the residue mode, as after a replace, so no start ends without
// the application; but only a target that passes the hand-off's refusal rule is ever started:
// for a refused one (the home folder, the staged bundle, a folder without its executable) no
// record names another installed build, and a log line says why nothing was started. The
// release is not quarantined for it.
TEST(BootTask, HandoffThatDoesNotReplaceStartsOnlyAnAcceptedInstalledBuild) {
  struct Case {
    const char* name;
    std::function<void(BootFixture&)> setup;
    std::function<std::string(BootFixture&)> target;
    std::string line_start;
    bool copied;   // the copy was tried
    bool started;  // the build at the target was started
    bool counted = true;  // a failed install of 0.1.0.38 was counted
  };
  const auto installed = [](BootFixture& f) { return f.installed(); };
  const auto home_as_bundle = [](BootFixture& f) {
    const std::string home = *f.settings->env.home;
    std::filesystem::create_directories(home + "/Contents/MacOS");
    std::ofstream(home + "/Contents/MacOS/home") << "x";
    return home;
  };
  const std::vector<Case> cases = {
      {"wait fails", [](BootFixture& f) { f.shell.updater->wait_ok.push(false); }, installed,
       ev("wait_pid_error error=CapabilityError(\"wait for process failed\")"), false, true},
      {"wait fails, and the target is the home folder",
       [](BootFixture& f) { f.shell.updater->wait_ok.push(false); }, home_as_bundle,
       ev("wait_pid_error error=CapabilityError(\"wait for process failed\")"), false, false},
      {"not run from the staged bundle",
       [](BootFixture& f) {
         f.mutable_settings().env.executable = f.installed() + "/Contents/MacOS/Velmorant";
         f.mutable_settings().installed_version = testing::v("0.1.0.37");  // the installed build
       },
       installed,
       ev("replace_error error=CapabilityError(\"the hand-off runs only from the staged bundle\")"),
       false, true},
      {"not run from the staged bundle, and none is staged",
       [](BootFixture& f) {
         f.mutable_settings().env.executable = f.installed() + "/Contents/MacOS/Velmorant";
         f.mutable_settings().installed_version = testing::v("0.1.0.37");
         std::filesystem::remove_all(f.staged());
       },
       installed,
       ev("replace_error error=CapabilityError(\"the hand-off runs only from the staged bundle\")"),
       false, true, false},
      {"target is the home folder", nullptr, home_as_bundle,
       ev("replace_error error=CapabilityError(\"refusing to replace the home folder"), false,
       false},
      {"target is the staged bundle", nullptr, [](BootFixture& f) { return f.staged(); },
       ev("replace_error error=CapabilityError(\"refusing a target that is, holds or lies in the "
          "staged bundle"),
       false, false},
      {"target is not a bundle", nullptr,
       [](BootFixture& f) { return f.root.path() + "/Applications"; },
       ev("replace_error error=CapabilityError(\"refusing a target without its executable"),
       false, false},
      {"copy fails", [](BootFixture& f) { f.shell.updater->copy_ok.push(false); }, installed,
       ev("replace_error error=CapabilityError(\"could not replace the bundle in <root>/"
          "Applications\")"),
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootFixture f;
    f.mutable_settings().installed_version = testing::v("0.1.0.38");  // the staged build runs
    UpdateState before;
    before.last_check_at = 7;
    before.unhealthy_versions.insert(testing::v("0.1.0.2"));
    f.store_state(before);
    if (c.setup) c.setup(f);
    const std::string target = c.target(f);
    f.boot({"--wait-for-pid-then-replace-and-run", "123", target});

    ASSERT_EQ(f.events().size(), 1u);
    EXPECT_TRUE(unrooted(f, f.events()[0]).starts_with(c.line_start)) << f.events()[0];
    std::vector<std::string> expected = {"wait_for_pid_exit 123"};
    if (c.copied) expected.push_back("fs_copy_dir " + kStaged + " " + kInstalled);
    if (c.counted) {
      for (const char* call : {"kv_get updater/install_failures/v1", "kv_get updater/state/v1",
                               "kv_set updater/install_failures/v1"}) {
        expected.push_back(call);
      }
    }
    if (c.started) {
      expected.push_back("spawn_detached " + unrooted(f, bundle_executable(target)) +
                         " --delete-update-residue");
    }
    expected.push_back("quit");
    EXPECT_EQ(f.boot_calls(), expected);
    EXPECT_EQ(f.stored_state(), before);
    EXPECT_EQ(stored_text(f, "updater/install_failures/v1"),
              c.counted ? "{\"version\":\"0.1.0.38\",\"failures\":1}" : "(none)");
    const auto messages = f.log.messages();
    const bool said = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
      return m.starts_with("updater: the hand-off started no build: ");
    });
    EXPECT_EQ(said, !c.started);
  }
}

// A release that the hand-off installed starts its count of failed installs afresh: a later
// failure of the same release (staged again after a downgrade of the install, say) is its
// first, not the one that gives it up. Another release's count stays.
TEST(BootTask, AnInstalledReleasesFailedInstallsAreForgotten) {
  struct Case {
    const char* name;
    std::string stored;          // the count before the install, "(none)" for none
    std::string after_install;   // the count after it
    std::string after_failure;   // after a later failed install of the same release
  };
  const std::string first = "{\"version\":\"0.1.0.38\",\"failures\":1}";
  const Case cases[] = {
      {"its own count", "{\"version\":\"0.1.0.38\",\"failures\":2}", "(none)", first},
      {"another release's count", "{\"version\":\"0.1.0.40\",\"failures\":2}",
       "{\"version\":\"0.1.0.40\",\"failures\":2}", first},
      {"no count", "(none)", "(none)", first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootFixture f;
    f.mutable_settings().installed_version = testing::v("0.1.0.38");  // the staged build runs
    if (c.stored != "(none)") f.shell.kv->put(kInstallFailuresKey, testing::bytes_of(c.stored));
    f.boot({"--wait-for-pid-then-replace-and-run", "123", f.installed()});
    EXPECT_TRUE(f.events().empty());
    EXPECT_EQ(stored_text(f, kInstallFailuresKey), c.after_install);

    f.shell.updater->copy_ok.push(false);
    f.boot({"--wait-for-pid-then-replace-and-run", "123", f.installed()});
    EXPECT_EQ(stored_text(f, kInstallFailuresKey), c.after_failure);
    EXPECT_FALSE(f.stored_state().value_or(UpdateState{}).unhealthy_versions.contains(
        testing::v("0.1.0.38")));
  }
}

// The third hand-off of one release that cannot replace the bundle gives that release up: it
// joins the unhealthy versions, the one list every build's update check refuses, and one log
// line says so. The installed build starts again all the same.
TEST(BootTask, TheThirdFailedInstallOfAReleaseGivesItUp) {
  BootFixture f;
  f.mutable_settings().installed_version = testing::v("0.1.0.38");
  f.shell.kv->put("updater/install_failures/v1",
                  testing::bytes_of("{\"version\":\"0.1.0.38\",\"failures\":2}"));
  f.shell.updater->copy_ok.push(false);
  f.boot({"--wait-for-pid-then-replace-and-run", "123", f.installed()});
  const auto calls = f.boot_calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"kv_set updater/state/v1",
                                      "spawn_detached " + kInstalled +
                                          "/Contents/MacOS/Velmorant --delete-update-residue",
                                      "quit"}));
  UpdateState expected;
  expected.unhealthy_versions.insert(testing::v("0.1.0.38"));
  EXPECT_EQ(f.stored_state(), expected);
  EXPECT_EQ(stored_text(f, "updater/install_failures/v1"),
            "{\"version\":\"0.1.0.38\",\"failures\":3}");
  const auto messages = f.log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "updater: release 0.1.0.38 could not replace the installed bundle 3 times; "
                      "it is not staged again"),
            messages.end());
}

// The hand-off's executable is what the kernel reports, links resolved; the staged bundle is
// computed from HOME as written. However HOME is spelled, the two are the same folder.
TEST(BootTask, HandoffFindsTheStagedBundleHoweverHomeIsSpelled) {
  for (const updater::testing::HomeSpelling& c : updater::testing::home_spellings()) {
    SCOPED_TRACE(c.name);
    BootFixture f;
    const std::string running =
        std::filesystem::canonical(*f.settings->env.executable).string();
    f.mutable_settings().env.executable = running;
    f.mutable_settings().env.home = c.spell(*f.settings->env.home);
    f.boot({"--wait-for-pid-then-replace-and-run", "123", f.installed()});
    EXPECT_TRUE(f.events().empty()) << f.events()[0];
    const auto calls = f.boot_calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_TRUE(calls[1].starts_with("fs_copy_dir ")) << calls[1];
    EXPECT_EQ(calls[3],
              "spawn_detached " + kInstalled + "/Contents/MacOS/Velmorant --delete-update-residue");
  }
}

TEST(BootTask, OtherModes) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
  };
  const std::string exe = kStaged + "/Contents/MacOS/Velmorant";
  const Case cases[] = {
      {{"--health"}, {"quit"}, {}},
      {{"--delete-update-residue"}, {"fs_remove " + kStaged, "spawn_detached " + exe, "quit"}, {}},
      {{"--wait-for-pid-then-replace-and-run", "-123", "/x"}, {"quit"}, {}},
      {{"--wait-for-pid-then-replace-and-run", "4294967296", "/x"}, {"quit"}, {}},
      {{"--foo", "bar"}, {"quit"}, {"[boot] unrecognized args: [\"--foo\", \"bar\"]"}},
  };
  for (const Case& c : cases) {
    BootFixture f;
    f.boot(c.args);
    EXPECT_EQ(f.boot_calls(), c.calls) << c.args[0];
    EXPECT_EQ(f.events(), c.lines) << c.args[0];
  }
}

}  // namespace
}  // namespace updater
