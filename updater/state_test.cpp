/*
 * Tests the update-state and install-failure records: their JSON text, which inputs the decoders
 * accept or reject, loading and saving through a key-value store over the fake shell, and how
 * failed installs are counted. Table tests pass text through decode and then encode, so one
 * expected string checks both directions. Store calls are driven to completion with
 * async::block_on. with_unhealthy fixes every other field of the state, so the counting cases
 * differ only in the unhealthy set.
 */
#include "updater/state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/capabilities/inline_capabilities.h"
#include "core/testing/fake_shell.h"
#include "lib/async/block_on.h"

namespace updater {
namespace {

// Expects well-formed text; every caller here passes four components.
Version v(const char* text) { return Version::parse(text).value(); }

// Gives back either the re-encoded record or "error: " plus the decode error's text, so each table
// row compares one string.
std::string decoded(std::string_view json) {
  auto state = decode_state(json);
  if (!state.ok()) return "error: " + state.error().text();
  auto text = encode_state(state.value());
  return text.ok() ? text.value() : "encode error: " + text.error().text();
}

// Fixes the member order and shows that absent optional fields are written as null and an empty
// set as [].
TEST(UpdateState, DefaultIsWrittenExactly) {
  EXPECT_EQ(encode_state(UpdateState{}).value(),
            "{\"last_seen_advertised_version\":null,\"last_check_at\":null,"
            "\"pending_relaunch\":null,\"unhealthy_versions\":[]}");
}

// Each record read, then written back (or the error it gives).
TEST(UpdateState, ReadTable) {
  const std::string kDefault =
      "{\"last_seen_advertised_version\":null,\"last_check_at\":null,"
      "\"pending_relaunch\":null,\"unhealthy_versions\":[]}";
  struct Case {
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {"{\"unhealthy_versions\":[]}", kDefault},
      {"{\"unhealthy_versions\":[],\"extra\":{\"a\":1}}", kDefault},
      {"{\"unhealthy_versions\":[\"0.1.0.40\",\"0.1.0.38\",\"0.1.0.40\"]}",
       "{\"last_seen_advertised_version\":null,\"last_check_at\":null,"
       "\"pending_relaunch\":null,\"unhealthy_versions\":[\"0.1.0.38\",\"0.1.0.40\"]}"},
      {"{\"pending_relaunch\":{\"staging_path\":\"/s\",\"version\":\"v0.1.0.38\"},"
       "\"last_check_at\":18446744073709551615,\"last_seen_advertised_version\":\"0.1.0.39\","
       "\"unhealthy_versions\":[]}",
       "{\"last_seen_advertised_version\":\"0.1.0.39\",\"last_check_at\":18446744073709551615,"
       "\"pending_relaunch\":{\"version\":\"0.1.0.38\",\"staging_path\":\"/s\"},"
       "\"unhealthy_versions\":[]}"},
      {"{\"last_check_at\":null,\"pending_relaunch\":null,\"unhealthy_versions\":[]}", kDefault},
      {"{}", "error: decode: missing member \"unhealthy_versions\""},
      {"{\"unhealthy_versions\":[],\"unhealthy_versions\":[]}",
       "error: decode: not a readable JSON object"},
      {"{\"pending_relaunch\":{\"version\":\"0.1.0.38\",\"version\":\"0.1.0.38\","
       "\"staging_path\":\"/s\"},\"unhealthy_versions\":[]}",
       "error: decode: not a readable JSON object"},
      {"{\"pending_relaunch\":{\"version\":\"0.1.0.38\"},\"unhealthy_versions\":[]}",
       "error: decode: missing member \"staging_path\""},
      {"{\"unhealthy_versions\":[\"1.2.3\"]}", "error: decode: expected 4 components, got 3"},
      {"{\"last_seen_advertised_version\":\"1.2.3\",\"unhealthy_versions\":[]}",
       "error: decode: expected 4 components, got 3"},
      {"{\"last_check_at\":-1,\"unhealthy_versions\":[]}",
       "error: decode: member \"last_check_at\" has the wrong type"},
      {"{\"last_check_at\":1.5,\"unhealthy_versions\":[]}",
       "error: decode: member \"last_check_at\" has the wrong type"},
      {"{\"last_check_at\":18446744073709551616,\"unhealthy_versions\":[]}",
       "error: decode: member \"last_check_at\" has the wrong type"},
      {"{\"unhealthy_versions\":[]} x", "error: decode: not a readable JSON object"},
      {"[]", "error: decode: not a readable JSON object"},
      {"{\"unhealthy_versions\":\"0.1.0.38\"}",
       "error: decode: member \"unhealthy_versions\" has the wrong type"},
  };
  // Streaming the input names the failing row in the message.
  for (const Case& c : cases) EXPECT_EQ(decoded(c.json), c.expected) << c.json;
}

// Encoding fails on the 0xff byte in the path, and its error text still begins "decode:".
TEST(UpdateState, StagingPathThatIsNotUtf8CannotBeWritten) {
  UpdateState state;
  state.pending_relaunch = PendingRelaunch{v("0.1.0.38"), std::string("/tmp/\xff/x")};
  auto text = encode_state(state);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().text(), "decode: path contains invalid UTF-8 characters");
}

// An empty store loads as the default state, but a stored record that lacks a required member is
// an error, not a default.
TEST(UpdateState, LoadAndSaveThroughTheStore) {
  core::FakeShell shell;
  auto kv = std::make_shared<core::FfiKvStoreCapability>(shell.kv);
  auto loaded = async::block_on(load_state(kv));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value(), UpdateState{});

  shell.kv->put(kStateKey, core::Bytes{'{', '}'});
  auto bad = async::block_on(load_state(kv));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "decode: missing member \"unhealthy_versions\"");
  // An unreadable record is left as it is.
  EXPECT_EQ(shell.kv->contents().at(kStateKey), (core::Bytes{'{', '}'}));

  // A save followed by a load must give back an equal state, including the set.
  UpdateState state;
  state.last_check_at = 7;
  state.unhealthy_versions.insert(v("0.1.0.40"));
  ASSERT_TRUE(async::block_on(save_state(kv, state)).ok());
  EXPECT_EQ(async::block_on(load_state(kv)).value(), state);
}

// The capability error is shown in its debug form with inner quotes escaped: disk "full" becomes
// CapabilityError("disk \"full\"").
TEST(StateError, KvStoreTextUsesTheDebugForm) {
  StateError e;
  e.kind = StateError::Kind::KvStore;
  e.kv_error = core::CapabilityError{"disk \"full\""};
  EXPECT_EQ(e.text(), "kv store: CapabilityError(\"disk \\\"full\\\"\")");
}

// ---- A release whose hand-off could not replace the installed bundle ----

UpdateState with_unhealthy(std::initializer_list<const char*> versions) {
  // Shared by every counting case, so an equality check on the whole state catches any change
  // beyond the unhealthy set.
  UpdateState state;
  state.last_check_at = 7;  // carried through unchanged
  state.pending_relaunch = PendingRelaunch{v("0.1.0.39"), "/s"};
  for (const char* text : versions) state.unhealthy_versions.insert(v(text));
  return state;
}

// The failing release is always 0.1.0.38. A count for that release grows by one, and reaching 3 or
// more puts the release in the unhealthy set. A count for any other release, older or newer,
// restarts at 1. A count at UINT32_MAX stays there, and the release is still given up.
TEST(InstallFailures, EachFailedInstallCountsAndTheThirdGivesTheReleaseUp) {
  struct Case {
    const char* name;
    std::optional<InstallFailures> before;
    UpdateState state;
    std::optional<InstallFailures> after;
    UpdateState state_after;
    // The release installed between `before` and this failure, if any.
    std::optional<Version> installed_first = std::nullopt;
  };
  const std::uint32_t most = UINT32_MAX;
  const Case cases[] = {
      {"first failure", std::nullopt, with_unhealthy({"0.1.0.2"}),
       InstallFailures{v("0.1.0.38"), 1}, with_unhealthy({"0.1.0.2"})},
      {"second failure", InstallFailures{v("0.1.0.38"), 1}, with_unhealthy({}),
       InstallFailures{v("0.1.0.38"), 2}, with_unhealthy({})},
      {"third failure gives it up", InstallFailures{v("0.1.0.38"), 2}, with_unhealthy({"0.1.0.2"}),
       InstallFailures{v("0.1.0.38"), 3}, with_unhealthy({"0.1.0.2", "0.1.0.38"})},
      {"beyond, when giving up was not saved", InstallFailures{v("0.1.0.38"), 5},
       with_unhealthy({}), InstallFailures{v("0.1.0.38"), 6}, with_unhealthy({"0.1.0.38"})},
      {"already given up", InstallFailures{v("0.1.0.38"), 3}, with_unhealthy({"0.1.0.38"}),
       InstallFailures{v("0.1.0.38"), 4}, with_unhealthy({"0.1.0.38"})},
      {"an older release's count", InstallFailures{v("0.1.0.37"), 2}, with_unhealthy({}),
       InstallFailures{v("0.1.0.38"), 1}, with_unhealthy({})},
      {"a newer release's count", InstallFailures{v("0.1.0.40"), 2}, with_unhealthy({}),
       InstallFailures{v("0.1.0.38"), 1}, with_unhealthy({})},
      {"a count that cannot grow", InstallFailures{v("0.1.0.38"), most}, with_unhealthy({}),
       InstallFailures{v("0.1.0.38"), most}, with_unhealthy({"0.1.0.38"})},
      {"after two failures and an install, counted afresh", InstallFailures{v("0.1.0.38"), 2},
       with_unhealthy({}), InstallFailures{v("0.1.0.38"), 1}, with_unhealthy({}), v("0.1.0.38")},
      {"another release installed keeps the count", InstallFailures{v("0.1.0.38"), 2},
       with_unhealthy({}), InstallFailures{v("0.1.0.38"), 3}, with_unhealthy({"0.1.0.38"}),
       v("0.1.0.39")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<InstallFailures> before = c.before;
    if (c.installed_first) before = after_install(before, *c.installed_first);
    // The state and the previous count go in together, because the count can change the state.
    const InstallRecords after = after_failed_install({c.state, before}, v("0.1.0.38"));
    EXPECT_EQ(after.failures, c.after);
    EXPECT_EQ(after.state, c.state_after);
  }
}

// Each record read, then written back (or the error it gives).
TEST(InstallFailures, ReadTable) {
  // Decodes and re-encodes one record, or gives back the decode error's text.
  const auto read_back = [](std::string_view json) -> std::string {
    auto failures = decode_install_failures(json);
    if (!failures.ok()) return "error: " + failures.error().text();
    return encode_install_failures(failures.value()).value();
  };
  struct Case {
    std::string json;
    std::string expected;
  };
  // failures reads as an unsigned 32-bit count: 4294967295 is accepted, while 4294967296 and -1
  // are rejected. A leading "v" and extra members are accepted, and a duplicated member is
  // rejected.
  const Case cases[] = {
      {"{\"version\":\"0.1.0.38\",\"failures\":2}", "{\"version\":\"0.1.0.38\",\"failures\":2}"},
      {"{\"failures\":4294967295,\"version\":\"v0.1.0.38\",\"extra\":[1]}",
       "{\"version\":\"0.1.0.38\",\"failures\":4294967295}"},
      {"{\"version\":\"0.1.0.38\"}", "error: decode: missing member \"failures\""},
      {"{\"failures\":1}", "error: decode: missing member \"version\""},
      {"{\"version\":\"0.1.0\",\"failures\":1}", "error: decode: expected 4 components, got 3"},
      {"{\"version\":\"0.1.0.38\",\"failures\":4294967296}",
       "error: decode: member \"failures\" has the wrong type"},
      {"{\"version\":\"0.1.0.38\",\"failures\":-1}",
       "error: decode: member \"failures\" has the wrong type"},
      {"{\"version\":\"0.1.0.38\",\"failures\":1,\"failures\":2}",
       "error: decode: not a readable JSON object"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_back(c.json), c.expected) << c.json;
}

// The count's own key: none stored and an unreadable value both load as none (the next save
// writes over the latter); the update state's record is not touched.
TEST(InstallFailures, LoadAndSaveThroughTheStore) {
  core::FakeShell shell;
  auto kv = std::make_shared<core::FfiKvStoreCapability>(shell.kv);
  // Unlike load_state, a missing record and an unreadable one both load as no count rather than an
  // error.
  EXPECT_EQ(async::block_on(load_install_failures(kv)).value(), std::nullopt);
  shell.kv->put(kInstallFailuresKey, core::Bytes{'{', '}'});
  EXPECT_EQ(async::block_on(load_install_failures(kv)).value(), std::nullopt);
  ASSERT_TRUE(async::block_on(save_install_failures(kv, InstallFailures{v("0.1.0.38"), 2})).ok());
  EXPECT_EQ(async::block_on(load_install_failures(kv)).value(), (InstallFailures{v("0.1.0.38"), 2}));
  // Saving the count writes only its own key.
  EXPECT_FALSE(shell.kv->contents().contains(kStateKey));
}

}  // namespace
}  // namespace updater
