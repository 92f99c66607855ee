// The persisted update state's record and its JSON form: which staged build waits for the next
// start, and which versions failed their health probe. Plain values and functions; loading and
// saving through the key-value store are in state.h.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/boundary/capability_error.h"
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

// A Decode error with the reader's or writer's description.
StateError decode_error(std::string description);

// The record's JSON: keys in field order, compact, null for an absent value. A staging path
// that is not UTF-8 cannot be written ("path contains invalid UTF-8 characters").
result::Result<std::string, StateError> encode_state(const UpdateState& state);
// Keys in any order, others ignored, a key given twice (at any depth) refused;
// "unhealthy_versions" required; any error makes the whole record unreadable.
result::Result<UpdateState, StateError> decode_state(std::string_view json);

}  // namespace updater
