// The updater's hand-off on the whole application (fake shell, private core): the health
// probe runs while the home window is live, and the quit that follows a passing probe saves
// what the user typed, as closing the window does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/notes/record.h"
#include "app/notes/rules.h"
#include "app/testing/app_harness.h"
#include "app/ui/app.h"
#include "core/capabilities/timer_runtime.h"
#include "core/testing/gate.h"
#include "lib/async/clock.h"
#include "lib/async/runtime.h"
#include "lib/reactive/hooks.h"
#include "updater/locations.h"
#include "updater/settings.h"
#include "updater/state.h"
#include "updater/testing/temp_root.h"

namespace app {
namespace update_handoff {
namespace {

using testing::AppHarness;
using testing::HarnessOptions;
using testing::bytes;

const std::string kSession(64, 'd');
const std::string kStoredSession = R"({"session":")" + kSession + R"(","auth_token":"tok"})";
const std::string kHome = "Velmorant - Home";

// The updater's settings for the tree under the root below (a root is a plain function).
std::shared_ptr<const updater::UpdaterSettings> g_settings;

reactive::Node AppWithUpdaterSettings(const AppOptions& options) {
  reactive::provide_context(g_settings);
  return reactive::component(&App, options);
}

void write_bundle(const std::string& bundle) {
  std::filesystem::create_directories(bundle + "/Contents/MacOS");
  std::ofstream(bundle + "/Contents/MacOS/Velmorant") << "#!/bin/sh\n";
}

class UpdateHandoffTest : public ::testing::Test {
 protected:
  UpdateHandoffTest() {
    auto settings = std::make_shared<updater::UpdaterSettings>();
    settings->base_url = "https://service.example.test";
    settings->installed_version = updater::Version::parse("0.1.0.37").value();
    settings->env.executable =
        root.path() + "/Applications/Velmorant.app/Contents/MacOS/Velmorant";
    settings->env.home = root.path() + "/home";
    settings->env.temp_dir = root.path();
    settings->timers = &checks;
    g_settings = settings;
    write_bundle(updater::staged_bundle_path(settings->env));
  }
  ~UpdateHandoffTest() override { g_settings.reset(); }

  HarnessOptions options(std::shared_ptr<core::Gate> probe) {
    HarnessOptions o;
    o.root = &AppWithUpdaterSettings;
    o.app.notes_runtime = &runtime;
    o.app.monotonic_clock = &clock;
    o.app.wall_clock = &wall;
    updater::UpdateState pending;
    pending.pending_relaunch = updater::PendingRelaunch{
        updater::Version::parse("0.1.0.38").value(), updater::staged_bundle_path(g_settings->env)};
    const std::string state = updater::encode_state(pending).value();
    const auto note = *notes::write_note_record(notes::NoteRecord{"", 0, 0, false});
    o.prepare = [state, note, probe](core::FakeShell& shell) {
      shell.kv->put("auth_session", bytes(kStoredSession));
      shell.kv->put(notes::note_key(kSession), note);
      shell.kv->put(updater::kStateKey, bytes(state));
      shell.updater->exit_status.push_fn([probe] {
        probe->wait();
        return 0;
      });
    };
    return o;
  }
  std::optional<notes::NoteRecord> stored(AppHarness& h) {
    const auto contents = h.shell().kv->contents();
    const auto it = contents.find(notes::note_key(kSession));
    if (it == contents.end()) return std::nullopt;
    return notes::read_note_record(std::string_view(
        reinterpret_cast<const char*>(it->second.data()), it->second.size()));
  }

  updater::testing::TempRoot root;
  core::TimerRuntime checks;
  async::ManualClock clock;
  notes::FollowingWallClock wall{clock, std::chrono::system_clock::time_point(
                                            std::chrono::seconds(1767225600))};
  async::Runtime runtime = async::Runtime::create("notes-test", clock).value();
};

// Typed within the save's delay (the notes runtime's clock never moves), then the probe
// passes: the hand-off's quit saves the text first.
TEST_F(UpdateHandoffTest, TheQuitAfterAPassingProbeSavesWhatWasTyped) {
  auto probe = std::make_shared<core::Gate>();
  AppHarness h(options(probe));
  ASSERT_TRUE(h.wait_for_window(kHome));
  const auto area = h.only_in_window(kHome, "nativetextarea");
  ASSERT_TRUE(area.has_value());
  ASSERT_TRUE(h.wait_until([&] { return h.shell().http->requests().size() == 1u; }));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("spawn_and_wait") == 1; }));

  // The stored note is read on the notes runtime; until it is shown the area takes no typing.
  ASSERT_TRUE(h.wait_until([&] { return !h.model().read_only(*area); }));
  h.input_to(*area, "typed while the probe runs");
  ASSERT_TRUE(h.wait_until([&] { return h.state().note_text == "typed while the probe runs"; }));
  probe->open();
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("quit") == 1; }));
  EXPECT_EQ(h.calls_starting("spawn_detached"), 1u);
  ASSERT_TRUE(stored(h).has_value());
  EXPECT_EQ(stored(h)->content, "typed while the probe runs");
}

}  // namespace
}  // namespace update_handoff
}  // namespace app
