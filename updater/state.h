// The persisted update state, loaded from and saved to the key-value store under
// "updater/state/v1". Changed only by a full load, an in-memory change and a full save; an
// unreadable record is never repaired on reading.
#pragma once

#include <memory>

#include "core/capabilities/capabilities.h"
#include "lib/async/task.h"
#include "lib/result/result.h"
#include "updater/state_record.h"

namespace updater {

// No stored value gives the default state.
async::Task<result::Result<UpdateState, StateError>> load_state(
    std::shared_ptr<core::KvStoreCapability> kv);
async::Task<result::Result<void, StateError>> save_state(
    std::shared_ptr<core::KvStoreCapability> kv, UpdateState state);

}  // namespace updater
