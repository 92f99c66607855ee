// The persisted update state, loaded from and saved to the key-value store under
// "updater/state/v1". Changed only by a full load, an in-memory change and a full save; an
// unreadable record is kept aside and replaced by the default state (never thrown away).
#pragma once

#include <memory>
#include <optional>

#include "core/capabilities/capabilities.h"
#include "lib/async/task.h"
#include "lib/result/result.h"
#include "updater/install_failures.h"
#include "updater/state_record.h"

namespace updater {

// Where an unreadable record is kept, byte for byte, when the updater starts afresh.
inline constexpr const char* kUnreadableStateKey = "updater/state_unreadable/v1";

// No stored value gives the default state.
async::Task<result::Result<UpdateState, StateError>> load_state(
    std::shared_ptr<core::KvStoreCapability> kv);

// load_state for the update check and the start-up hook, which must not stop for good on one
// unreadable record: such a record is kept aside under kUnreadableStateKey, the default state
// is saved in its place (a failure to save is left to the next save) and one log line that
// names no content says so; the answer is then the default state. Errors: the store's, and a
// record that could not be kept aside, which is then left as it is.
async::Task<result::Result<UpdateState, StateError>> load_state_keeping_unreadable_aside(
    std::shared_ptr<core::KvStoreCapability> kv);
async::Task<result::Result<void, StateError>> save_state(
    std::shared_ptr<core::KvStoreCapability> kv, UpdateState state);

// The record under kInstallFailuresKey: none when there is none or it cannot be read (it is
// then written over at the next save); an error only from the store.
async::Task<result::Result<std::optional<InstallFailures>, StateError>> load_install_failures(
    std::shared_ptr<core::KvStoreCapability> kv);
async::Task<result::Result<void, StateError>> save_install_failures(
    std::shared_ptr<core::KvStoreCapability> kv, InstallFailures failures);

}  // namespace updater
