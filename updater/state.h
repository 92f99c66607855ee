// The persisted update state: which staged build waits for the next start, and which
// versions failed their health probe. Kept as compact JSON under "updater/state/v1" in the
// key-value store; changed only by a full load, an in-memory change and a full save.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/boundary/capability_error.h"
#include "core/boundary/records.h"
#include "core/capabilities/capabilities.h"
#include "lib/async/task.h"
#include "lib/result/result.h"
#include "updater/version.h"

namespace updater {

inline constexpr const char* kStateKey = "updater/state/v1";

// The staged build that waits to be probed and handed over. A value.
struct PendingRelaunch {
  Version version;
  std::string staging_path;  // bytes as the file system has them

  bool operator==(const PendingRelaunch&) const = default;
};

// A value. `last_seen_advertised_version` and `last_check_at` are only carried through.
struct UpdateState {
  std::optional<Version> last_seen_advertised_version;
  std::optional<std::uint64_t> last_check_at;
  std::optional<PendingRelaunch> pending_relaunch;
  std::set<Version> unhealthy_versions;

  bool operator==(const UpdateState&) const = default;
};

// Why loading or saving failed. A value; text() is "kv store: {}" with the capability error's
// debug form, or "decode: {}" with the JSON reader's or writer's description.
struct StateError {
  enum class Kind { KvStore, Decode };
  Kind kind = Kind::Decode;
  core::CapabilityError kv_error;  // KvStore
  std::string description;         // Decode

  std::string text() const;
  bool operator==(const StateError&) const = default;
};

// The record's JSON: keys in field order, compact, null for an absent value. A staging path
// that is not UTF-8 cannot be written ("path contains invalid UTF-8 characters").
result::Result<std::string, StateError> encode_state(const UpdateState& state);
// Keys in any order, others ignored, a key given twice (at any depth) refused;
// "unhealthy_versions" required; any error makes the whole record unreadable.
result::Result<UpdateState, StateError> decode_state(std::string_view json);

// No stored value gives the default state.
async::Task<result::Result<UpdateState, StateError>> load_state(
    std::shared_ptr<core::KvStoreCapability> kv);
async::Task<result::Result<void, StateError>> save_state(
    std::shared_ptr<core::KvStoreCapability> kv, UpdateState state);

}  // namespace updater
