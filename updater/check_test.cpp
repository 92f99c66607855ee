// The update check over the fake shell: one scenario table, each row with its exact event
// lines and the shell calls it made; then the one-check-at-a-time rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/gate.h"
#include "lib/async/block_on.h"
#include "updater/events.h"
#include "updater/orchestrator.h"
#include "updater/testing/updater_fixture.h"

namespace updater {
namespace {

using testing::UpdaterFixture;
using testing::ev;
using testing::kMeta;
using testing::v;

// The download target is exactly the kArchive path, so the verify and unzip calls below act on the
// file this call writes, in a folder named after the advertised version.
const std::string kDownload =
    "download_file https://svc.test/files/app.zip <root>/home/.cache/"
    "com.kestrune.velmorant.app.staging/updates/0.1.0.38/Velmorant.app.zip";
const std::string kArchive =
    "<root>/home/.cache/com.kestrune.velmorant.app.staging/updates/0.1.0.38/"
    "Velmorant.app.zip";
// Verification runs on the downloaded archive before anything is unpacked, which is why each
// refused row ends its calls at kVerify and never reaches kUnzip.
const std::string kVerify = "verify " + kArchive + " c2ln";
// The unzip goes into a hidden .unpack-X folder beside the archive; every scenario later expects
// unpack_dir() to be empty, so this folder must be gone whether or not staging succeeded.
const std::string kUnzip =
    "unzip " + kArchive +
    " <root>/home/.cache/com.kestrune.velmorant.app.staging/updates/0.1.0.38/.unpack-X";
// The move takes the unpacked bundle out of the cache-side unpack folder into the staged folder
// under the share directory, the same path kStagedPath names.
const std::string kMove =
    "fs_move <root>/home/.cache/com.kestrune.velmorant.app.staging/updates/0.1.0.38/"
    ".unpack-X/Velmorant.app <root>/home/.local/share/"
    "com.kestrune.velmorant.app.staging/staged/Velmorant.app";
const std::string kStagedPath =
    "<root>/home/.local/share/com.kestrune.velmorant.app.staging/staged/"
    "Velmorant.app";

const std::string kObserved = ev("observed_newer installed=0.1.0.37 advertised=0.1.0.38");
// The first shell call of any check that gets past the stored state, made before the metadata
// request; rows that stop on the stored record list no calls at all.
const std::string kCanReplace = "can_replace <root>/Applications/Velmorant.app";

// The calls of the check, without the key-value store's reads.
std::vector<std::string> check_calls(const UpdaterFixture& f) {
  // Reads of the key-value store are dropped so each row compares only the calls with effects;
  // kv_set stays, so a save shows up as the last call of a staging row.
  std::vector<std::string> out;
  for (const auto& call : f.calls()) {
    if (!call.starts_with("kv_get")) out.push_back(call);
  }
  return out;
}

void succeed_staging(UpdaterFixture& f) {
  f.serve_metadata("0.1.0.38");
  f.download_writes("0.1.0.38");
  f.unzip_makes("0.1.0.38\n");
  f.move_renames();
}

// Starts from a default UpdateState and applies one change, so a row can store a record that
// differs from the default in just the field it is about.
UpdateState state_with(std::function<void(UpdateState&)> change) {
  UpdateState s;
  change(s);
  return s;
}

// Each row gets a fresh fixture and one check against its advertised version; setup may be nullptr
// for rows that use the fixture's defaults.
TEST(UpdateCheck, ScenarioTable) {
  struct Scenario {
    const char* name;
    const char* advertised;
    std::function<void(UpdaterFixture&)> setup;
    std::vector<std::string> events;
    std::vector<std::string> calls;
  };
  // Rows run roughly in the order the check proceeds: stored-state decisions, the metadata fetch
  // and its parsing, then download, verification, unpacking, move and save.
  const std::vector<Scenario> scenarios = {
      {"installed version", "0.1.0.37", nullptr,
       {ev("not_newer installed=0.1.0.37 advertised=0.1.0.37")}, {}},
      {"older version", "0.1.0.36", nullptr,
       {ev("not_newer installed=0.1.0.37 advertised=0.1.0.36")}, {}},
      {"quarantined newer",
       "0.1.0.38",
       [](UpdaterFixture& f) {
         f.store_state(state_with([](UpdateState& s) { s.unhealthy_versions.insert(v("0.1.0.38")); }));
       },
       {ev("quarantined version=0.1.0.38")},
       {}},
      {"quarantined older",
       "0.1.0.30",
       [](UpdaterFixture& f) {
         // An older quarantined version also reports quarantined rather than not_newer, so
         // quarantine is checked before the version comparison.
         f.store_state(state_with([](UpdateState& s) { s.unhealthy_versions.insert(v("0.1.0.30")); }));
       },
       {ev("quarantined version=0.1.0.30")},
       {}},
      {"pending version",
       "0.1.0.38",
       [](UpdaterFixture& f) {
         // The lambda captures f by reference because the pending record must name the fixture's
         // staged path; a pending advertised version ends the check with no events and no calls.
         f.store_state(state_with([&](UpdateState& s) {
           s.pending_relaunch = PendingRelaunch{v("0.1.0.38"), f.staged()};
         }));
       },
       {},
       {}},
      {"store cannot be read",
       "0.1.0.38",
       [](UpdaterFixture& f) { f.shell.kv->get_ok.push(false); },
       {ev("state_load_error error=kv store: CapabilityError(\"kv get failed\")")},
       {}},
      {"404", "0.1.0.38", [](UpdaterFixture& f) { f.answer(404, ""); },
       {kObserved, ev("fetch_error error=no update available (404)")}, {kCanReplace, kMeta}},
      {"503", "0.1.0.38", [](UpdaterFixture& f) { f.answer(503, ""); },
       {kObserved, ev("fetch_error error=update service unavailable (503)")}, {kCanReplace, kMeta}},
      {"500", "0.1.0.38", [](UpdaterFixture& f) { f.answer(500, ""); },
       {kObserved, ev("fetch_error error=HTTP error: unexpected status 500")},
       {kCanReplace, kMeta}},
      {"no response", "0.1.0.38", [](UpdaterFixture& f) { f.answer(0, ""); },
       {kObserved, ev("fetch_error error=HTTP error: unexpected status 0")}, {kCanReplace, kMeta}},
      {"not json", "0.1.0.38", [](UpdaterFixture& f) { f.answer(200, "<html>\n"); },
       {kObserved, ev("fetch_error error=metadata parse error: not a readable JSON object")},
       {kCanReplace, kMeta}},
      {"missing signature", "0.1.0.38",
       [](UpdaterFixture& f) {
         // Version and URL are present but signature_b64 is not, and the parse error names that
         // member.
         f.answer(200, "{\"version\":\"0.1.0.38\",\"app_zip_url\":\"/a.zip\"}");
       },
       {kObserved,
        ev("fetch_error error=metadata parse error: missing member \"signature_b64\"")},
       {kCanReplace, kMeta}},
      {"bad version in metadata", "0.1.0.38",
       [](UpdaterFixture& f) { f.serve_metadata("1.2.3"); },
       {kObserved, ev("fetch_error error=metadata parse error: expected 4 components, got 3")},
       {kCanReplace, kMeta}},
      {"relative url without slash", "0.1.0.38",
       [](UpdaterFixture& f) { f.serve_metadata("0.1.0.38", "files/x.zip"); },
       {kObserved, ev("fetch_error error=metadata parse error: app_zip_url is neither an "
                      "http(s) URL nor a path")},
       {kCanReplace, kMeta}},
      {"metadata not newer", "0.1.0.38",
       [](UpdaterFixture& f) { f.serve_metadata("0.1.0.37"); },
       {kObserved, ev("not_newer installed=0.1.0.37 version=0.1.0.37")}, {kCanReplace, kMeta}},
      {"metadata names a quarantined version", "0.1.0.39",
       [](UpdaterFixture& f) {
         f.store_state(state_with([](UpdateState& s) { s.unhealthy_versions.insert(v("0.1.0.38")); }));
         f.serve_metadata("0.1.0.38");
       },
       {ev("observed_newer installed=0.1.0.37 advertised=0.1.0.39"),
        ev("quarantined version=0.1.0.38")},
       {kCanReplace, kMeta}},
      {"metadata names the pending version", "0.1.0.39",
       [](UpdaterFixture& f) {
         // As with quarantine, the pending version is only found in the metadata here, and the
         // check then ends silently after the observed event.
         f.store_state(state_with([&](UpdateState& s) {
           s.pending_relaunch = PendingRelaunch{v("0.1.0.38"), f.staged()};
         }));
         f.serve_metadata("0.1.0.38");
       },
       {ev("observed_newer installed=0.1.0.37 advertised=0.1.0.39")},
       {kCanReplace, kMeta}},
      {"download fails", "0.1.0.38",
       [](UpdaterFixture& f) {
         f.serve_metadata("0.1.0.38");
         // Queued values are used once each, so only the next download fails.
         f.shell.updater->download_ok.push(false);
       },
       {kObserved, ev("download_error error=CapabilityError(\"download failed\")")},
       {kCanReplace, kMeta, kDownload}},
      {"bad signature", "0.1.0.38",
       [](UpdaterFixture& f) {
         f.serve_metadata("0.1.0.38");
         f.download_writes("0.1.0.38");
         // The download itself succeeds, so download_complete comes before the refusal; the loop
         // below then checks that the refused archive was deleted.
         f.shell.signature->verdict.push(core::SignatureVerdict::badSignature);
       },
       {kObserved, ev("download_complete version=0.1.0.38"),
        ev("refused version=0.1.0.38 reason=signature verification failed")},
       {kCanReplace, kMeta, kDownload, kVerify}},
      {"unreadable artifact", "0.1.0.38",
       [](UpdaterFixture& f) {
         f.serve_metadata("0.1.0.38");
         f.download_writes("0.1.0.38");
         // An I/O verdict from the verifier is still a refusal, with its own reason text, not a
         // download or stage error.
         f.shell.signature->verdict.push(core::SignatureVerdict::ioError);
       },
       {kObserved, ev("download_complete version=0.1.0.38"),
        ev("refused version=0.1.0.38 reason=could not read artifact for verification")},
       {kCanReplace, kMeta, kDownload, kVerify}},
      {"bad encoding", "0.1.0.38",
       [](UpdaterFixture& f) {
         f.serve_metadata("0.1.0.38");
         f.download_writes("0.1.0.38");
         // Bad encoding of the signature is a third refusal reason; the call list is the same as
         // for a bad signature.
         f.shell.signature->verdict.push(core::SignatureVerdict::invalidEncoding);
       },
       {kObserved, ev("download_complete version=0.1.0.38"),
        ev("refused version=0.1.0.38 reason=signature encoding is invalid")},
       {kCanReplace, kMeta, kDownload, kVerify}},
      {"unzip fails", "0.1.0.38",
       [](UpdaterFixture& f) {
         f.serve_metadata("0.1.0.38");
         f.download_writes("0.1.0.38");
         // Failure in the unpacker is a stage_error, reported after download_complete, and no move
         // is attempted.
         f.shell.unzip->verdict.push(core::UnzipVerdict::ioError);
       },
       {kObserved, ev("download_complete version=0.1.0.38"),
        ev("stage_error error=CapabilityError(\"could not extract update artifact\")")},
       {kCanReplace, kMeta, kDownload, kVerify, kUnzip}},
      {"bundle without executable", "0.1.0.38",
       [](UpdaterFixture& f) {
         f.serve_metadata("0.1.0.38");
         f.download_writes("0.1.0.38");
         // The callback shapes the unpacked bundle so it has Contents/Resources but no
         // Contents/MacOS executable, and the check rejects it before moving it.
         f.unzip_makes("", [](const std::string& bundle) {
           std::filesystem::create_directories(bundle + "/Contents/Resources");
         });
       },
       {kObserved, ev("download_complete version=0.1.0.38"),
        ev("stage_error error=CapabilityError(\"update bundle has no executable "
           "Contents/MacOS/Velmorant\")")},
       {kCanReplace, kMeta, kDownload, kVerify, kUnzip}},
      {"archive of another version", "0.1.0.38",
       [](UpdaterFixture& f) {
         f.serve_metadata("0.1.0.38");
         f.download_writes("0.1.0.38");
         f.unzip_makes("0.1.0.36\n");
       },
       {kObserved, ev("download_complete version=0.1.0.38"),
        ev("stage_error error=CapabilityError(\"update bundle's version is not 0.1.0.38\")")},
       {kCanReplace, kMeta, kDownload, kVerify, kUnzip}},
      {"move fails", "0.1.0.38",
       [](UpdaterFixture& f) {
         f.serve_metadata("0.1.0.38");
         f.download_writes("0.1.0.38");
         f.unzip_makes("0.1.0.38");
         // The move is attempted and fails, so kMove is the last call and no kv_set follows.
         f.shell.updater->move_ok.push(false);
       },
       {kObserved, ev("download_complete version=0.1.0.38"),
        ev("stage_error error=CapabilityError(\"move failed\")")},
       {kCanReplace, kMeta, kDownload, kVerify, kUnzip, kMove}},
      {"save fails", "0.1.0.38",
       [](UpdaterFixture& f) {
         succeed_staging(f);
         // Staging completes and only the record save fails; the loop's staged check below expects
         // the bundle to stay on disk in this case.
         f.shell.kv->set_ok.push(false);
       },
       {kObserved, ev("download_complete version=0.1.0.38"),
        ev("state_save_error error=kv store: CapabilityError(\"kv set failed\")")},
       {kCanReplace, kMeta, kDownload, kVerify, kUnzip, kMove, "kv_set updater/state/v1"}},
      {"v-prefixed metadata version", "0.1.0.38",
       [](UpdaterFixture& f) {
         succeed_staging(f);
         // Serving metadata a second time replaces the one succeed_staging set; the v prefix is
         // accepted and the events show the bare 0.1.0.38.
         f.serve_metadata("v0.1.0.38");
       },
       {kObserved, ev("download_complete version=0.1.0.38"), ev("staged version=0.1.0.38")},
       {kCanReplace, kMeta, kDownload, kVerify, kUnzip, kMove, "kv_set updater/state/v1"}},
      {"absolute url", "0.1.0.38",
       [](UpdaterFixture& f) {
         // An absolute URL is downloaded as given rather than joined to the service address; the
         // failed download ends the row there.
         f.serve_metadata("0.1.0.38", "http://127.0.0.1:1/r/a.zip");
         f.shell.updater->download_ok.push(false);
       },
       {kObserved, ev("download_error error=CapabilityError(\"download failed\")")},
       {kCanReplace, kMeta, "download_file http://127.0.0.1:1/r/a.zip " + kArchive}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    UpdaterFixture f;
    if (s.setup) s.setup(f);
    async::block_on(check_for_update(f.ctx, v(s.advertised)));
    EXPECT_EQ(f.events(), s.events);
    EXPECT_EQ(check_calls(f), s.calls);
    // Nothing staged, and a refused archive is gone, unless the row staged.
    // (A state that cannot be saved leaves the staged bundle without a record.)
    const bool staged = !s.events.empty() && (s.events.back().find("staged") != std::string::npos ||
                                              s.events.back().find("save_error") != std::string::npos);
    // A bundle is expected only when the last event is staged or a save error. For example "save
    // fails" ends in state_save_error, so its bundle must exist, while "move fails" ends in
    // stage_error, which matches neither string.
    EXPECT_EQ(std::filesystem::exists(f.staged()), staged);
    if (!s.events.empty() && s.events.back().find("refused") != std::string::npos) {
      EXPECT_FALSE(std::filesystem::exists(f.download("0.1.0.38")));
    }
    // No private unpack folder is left behind.
    EXPECT_EQ(f.unpack_dir(), "");
  }
}

// The core log lines of the updater itself.
std::vector<std::string> updater_lines(const UpdaterFixture& f) {
  // Only the updater's own plain log messages, which keeps event lines out of the count.
  std::vector<std::string> out;
  for (const auto& m : f.log.messages()) {
    if (m.starts_with("updater: ")) out.push_back(m);
  }
  return out;
}

// An unreadable record does not stop self-update: it is kept aside byte for byte under its
// own key, in one log line that names no content, and the check starts from the empty record
// and stages the release. The installed version still refuses what is not newer.
TEST(UpdateCheck, AnUnreadableRecordIsKeptAsideAndTheReleaseStaged) {
  struct Case {
    const char* name;
    std::string stored;
  };
  // The garbage value passes its length, 18, explicitly because it starts with a NUL byte; built
  // from a plain char pointer the string would be empty.
  const Case cases[] = {
      {"garbage", std::string("\x00\xff not json at all", 18)},
      {"truncated JSON", "{\"last_seen_advertised_version\":null,\"unhealthy_vers"},
      {"a wrong type", "{\"unhealthy_versions\":\"0.1.0.38\"}"},
      {"a missing required key", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterFixture f;
    // The raw bytes go straight under the state key, bypassing the fixture's serialization of a
    // valid record.
    f.shell.kv->put(kStateKey, testing::bytes_of(c.stored));
    succeed_staging(f);
    async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
    EXPECT_EQ(f.events().back(), ev("staged version=0.1.0.38"));
    // The aside copy must equal the stored bytes exactly, NUL byte included.
    EXPECT_EQ(f.shell.kv->contents().at("updater/state_unreadable/v1"),
              testing::bytes_of(c.stored));
    // The check then went on as if from an empty record and saved a fresh one naming the staged
    // bundle.
    EXPECT_EQ(f.stored_state()->pending_relaunch, (PendingRelaunch{v("0.1.0.38"), f.staged()}));
    EXPECT_EQ(updater_lines(f),
              std::vector<std::string>{"updater: stored update state unreadable; kept aside"});

    // Kept aside once: the next check reads the repaired record, and an advertised version
    // that is not newer than the installed one is still refused.
    async::block_on(check_for_update(f.ctx, v("0.1.0.36")));
    // Still one line: the first check's save replaced the unreadable record, so nothing is kept
    // aside again.
    EXPECT_EQ(updater_lines(f).size(), 1u);
  }
  // A record that cannot be kept aside is left as it is, and the check stops there.
  UpdaterFixture f;
  f.shell.kv->put(kStateKey, testing::bytes_of("{}"));
  // With the aside write failing, the check ends with a single state_load_error, the original
  // bytes stay under the state key, and no can_replace or fetch call follows.
  f.shell.kv->set_ok.push(false);
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  ASSERT_EQ(f.events().size(), 1u);
  EXPECT_TRUE(f.events()[0].starts_with(ev("state_load_error error=kv store: "))) << f.events()[0];
  EXPECT_EQ(f.shell.kv->contents().at(kStateKey), testing::bytes_of("{}"));
  EXPECT_EQ(f.calls(), (std::vector<std::string>{"kv_get updater/state/v1",
                                                 "kv_set updater/state_unreadable/v1"}));
}

TEST(UpdateCheck, SuccessStagesThenASecondCheckEndsAtThePendingVersion) {
  UpdaterFixture f;
  UpdateState before;
  // These fields must survive staging: the expected record below is this one with only
  // pending_relaunch set.
  before.last_check_at = 42;
  before.last_seen_advertised_version = v("0.1.0.1");
  f.store_state(before);
  succeed_staging(f);
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  EXPECT_EQ(f.events().back(), ev("staged version=0.1.0.38"));
  EXPECT_TRUE(std::filesystem::exists(f.download("0.1.0.38")));
  EXPECT_TRUE(std::filesystem::is_regular_file(f.staged() + "/Contents/MacOS/Velmorant"));
  UpdateState expected = before;
  expected.pending_relaunch = PendingRelaunch{v("0.1.0.38"), f.staged()};
  EXPECT_EQ(f.stored_state(), expected);
  // The folders the check made are private.
  for (const char* made : {"/home/.local", "/home/.local/share",
                           "/home/.local/share/com.kestrune.velmorant.app.staging/staged",
                           "/home/.cache", "/home/.cache/com.kestrune.velmorant.app.staging"}) {
    // Each folder the check created must have mode 0700 exactly; stat failing on any of them fails
    // the test at once.
    struct stat st {};
    ASSERT_EQ(::stat((f.root.path() + made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }

  const std::size_t calls = f.calls().size();
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  EXPECT_EQ(f.calls().size(), calls + 1);  // one kv_get, nothing else
}

// A pending record for an older staged build that the new one replaces is cleared first.
TEST(UpdateCheck, ReplacingAnOlderStagedBuildClearsItsRecordFirst) {
  UpdaterFixture f;
  f.store_state(state_with([&](UpdateState& s) {
    s.pending_relaunch = PendingRelaunch{v("0.1.0.37"), f.staged()};
  }));
  succeed_staging(f);
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  const auto calls = check_calls(f);
  // Two saves: one clearing the old pending record and the final one; the first must come before
  // the move puts the new bundle at that path.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "kv_set updater/state/v1"), 2);
  EXPECT_LT(std::find(calls.begin(), calls.end(), "kv_set updater/state/v1") - calls.begin(),
            std::find(calls.begin(), calls.end(), kMove) - calls.begin());
  EXPECT_EQ(f.stored_state()->pending_relaunch->version, v("0.1.0.38"));
}

// An installed bundle that this user cannot replace is neither downloaded nor staged: the
// check asks the service nothing and names the folder that holds the bundle, once for the
// context (there is one per start), however many checks ask. Once the bundle can be replaced,
// the next check goes on.
TEST(UpdateCheck, AnInstallThisUserCannotReplaceIsNotDownloaded) {
  UpdaterFixture f;
  const std::string refusal =
      ev("install_folder_not_writable folder=" + f.root.path() + "/Applications");
  // set_default makes every can_replace answer false, not just the next one.
  f.shell.updater->replaceable.set_default(false);
  // Queued 404s give a fetch a defined answer, so an unexpected request would show up as a
  // fetch_error event instead of hanging.
  for (int i = 0; i < 4; ++i) f.answer(404, "");  // should the service be asked after all
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  async::block_on(check_for_update(f.ctx, v("0.1.0.39")));
  // Two checks but one event: the refusal is reported once per context, while can_replace is asked
  // on each check.
  EXPECT_EQ(f.events(), std::vector<std::string>{refusal});
  EXPECT_EQ(check_calls(f), (std::vector<std::string>{kCanReplace, kCanReplace}));
  EXPECT_FALSE(f.stored_state());
  EXPECT_FALSE(std::filesystem::exists(f.staged()));
  EXPECT_FALSE(std::filesystem::exists(f.download("0.1.0.38")));

  // The next start says it again, once.
  f.rebuild();
  // rebuild gives a new context, like a new start, so the refusal is reported once more; events
  // accumulate across the rebuild, hence two.
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  EXPECT_EQ(f.events(), (std::vector<std::string>{refusal, refusal}));

  UpdaterFixture g;
  succeed_staging(g);
  // Only the first answer is false; the second check gets the default, goes on and stages.
  g.shell.updater->replaceable.push(false);
  async::block_on(check_for_update(g.ctx, v("0.1.0.38")));
  async::block_on(check_for_update(g.ctx, v("0.1.0.38")));
  EXPECT_EQ(g.events().back(), ev("staged version=0.1.0.38"));
}

// Without a home the update folders are in the shared temporary folder: one that another
// user could have made first is refused before anything is downloaded.
TEST(UpdateCheck, SharedTemporaryFolderMustBePrivate) {
  UpdaterFixture f(/*with_home=*/false);
  const std::string root = staging_root(f.settings->env);
  // The staging root is made world-writable before the check runs, as if another user had created
  // it.
  std::filesystem::create_directories(root);
  ::chmod(root.c_str(), 0777);
  f.serve_metadata("0.1.0.38");
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  ASSERT_EQ(f.events().size(), 2u);
  EXPECT_TRUE(f.events()[1].starts_with(ev("download_error error=CapabilityError(\"update "
                                           "folder is not private to this user: ")));
  // The folder check fails after the metadata fetch but before download_file is called.
  EXPECT_EQ(check_calls(f), (std::vector<std::string>{kCanReplace, kMeta}));

  // Made by the check itself, the folder is private and the check goes on.
  UpdaterFixture g(/*with_home=*/false);
  succeed_staging(g);
  async::block_on(check_for_update(g.ctx, v("0.1.0.38")));
  EXPECT_EQ(g.events().back(), ev("staged version=0.1.0.38"));
}

// A value from outside (here the temporary folder's name, in the path an error names) stays
// on one line.
TEST(UpdateCheck, EventValuesStayOnOneLine) {
  UpdaterFixture f(/*with_home=*/false);
  // The temporary folder's name carries a real newline, which ends up inside the error's path.
  f.mutable_settings().env.temp_dir = f.root.path() + "/t\nmp";
  const std::string root = staging_root(f.settings->env);
  std::filesystem::create_directories(root);
  ::chmod(root.c_str(), 0777);
  f.serve_metadata("0.1.0.38");
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  const auto lines = f.log.lines();
  // After discarding the core's own tagged lines exactly two remain, the two events, so the
  // newline did not split a line.
  ASSERT_EQ(lines.size() - std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.starts_with("[velmorant]");
            }),
            2u);
  ASSERT_EQ(f.events().size(), 2u);
  // The newline appears escaped as backslash-n in the event text.
  EXPECT_NE(f.events()[1].find("/t\\nmp/"), std::string::npos) << f.events()[1];
  EXPECT_EQ(f.events()[1].find('\n'), std::string::npos);
}

TEST(UpdateCheck, OneCheckAtATime) {
  UpdaterFixture f;
  auto gate = std::make_shared<core::Gate>();
  f.serve_metadata("0.1.0.38");
  // The download fake blocks on the gate, holding the first check in flight, and then fails.
  f.shell.updater->download_ok.push_fn([gate] {
    gate->wait();
    return false;
  });
  std::thread first([&] { async::block_on(check_for_update(f.ctx, v("0.1.0.38"))); });
  // Wait until the first check's download is under way.
  for (std::size_t n = 1;; ++n) {
    // The journal wakes on every call, so this waits call by call until the latest one is the
    // download.
    f.shell.journal->wait_for_calls(n);
    if (f.shell.calls().back().starts_with("download_file")) break;
  }
  // A second request while it runs is dropped: it makes no call at all.
  const std::size_t calls_while_held = f.shell.calls().size();
  // A second check while the first holds the in-flight flag returns without any shell call, not
  // even a kv read.
  async::block_on(check_for_update(f.ctx, v("0.1.0.39")));
  EXPECT_EQ(f.shell.calls().size(), calls_while_held);
  // Opening the gate lets the first check's download fail and finish, clearing the flag before
  // join returns.
  gate->open();
  first.join();
  // The next one runs.
  f.answer(404, "");
  async::block_on(check_for_update(f.ctx, v("0.1.0.39")));
  EXPECT_EQ(f.events().back(), ev("fetch_error error=no update available (404)"));
}

TEST(UpdateCheck, FlagIsResetAfterAFakeThatThrows) {
  UpdaterFixture f;
  // The kv read throws out of the fake; block_on here does not rethrow it, or the test would fail
  // on this line.
  f.shell.kv->get_ok.push_fn([]() -> bool { throw std::runtime_error("shell broke"); });
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  // The in-flight flag must be back to false after the throw; value() unwraps what with returns.
  EXPECT_TRUE(f.ctx->in_flight.with([](bool& b) { return !b; }).value());
  f.answer(404, "");
  // Proof that the reset flag matters: this check is not dropped and reaches the service's 404.
  async::block_on(check_for_update(f.ctx, v("0.1.0.38")));
  EXPECT_EQ(f.events().back(), ev("fetch_error error=no update available (404)"));
}

}  // namespace
}  // namespace updater
