#include "updater/state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/capabilities/inline_capabilities.h"
#include "core/testing/fake_shell.h"
#include "lib/async/block_on.h"

namespace updater {
namespace {

Version v(const char* text) { return Version::parse(text).value(); }

std::string decoded(std::string_view json) {
  auto state = decode_state(json);
  if (!state.ok()) return "error: " + state.error().text();
  auto text = encode_state(state.value());
  return text.ok() ? text.value() : "encode error: " + text.error().text();
}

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
  for (const Case& c : cases) EXPECT_EQ(decoded(c.json), c.expected) << c.json;
}

TEST(UpdateState, StagingPathThatIsNotUtf8CannotBeWritten) {
  UpdateState state;
  state.pending_relaunch = PendingRelaunch{v("0.1.0.38"), std::string("/tmp/\xff/x")};
  auto text = encode_state(state);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().text(), "decode: path contains invalid UTF-8 characters");
}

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

  UpdateState state;
  state.last_check_at = 7;
  state.unhealthy_versions.insert(v("0.1.0.40"));
  ASSERT_TRUE(async::block_on(save_state(kv, state)).ok());
  EXPECT_EQ(async::block_on(load_state(kv)).value(), state);
}

TEST(StateError, KvStoreTextUsesTheDebugForm) {
  StateError e;
  e.kind = StateError::Kind::KvStore;
  e.kv_error = core::CapabilityError{"disk \"full\""};
  EXPECT_EQ(e.text(), "kv store: CapabilityError(\"disk \\\"full\\\"\")");
}

}  // namespace
}  // namespace updater
