#include "updater/state.h"

#include <string_view>
#include <utility>

#include "core/boundary/log.h"

namespace updater {
namespace {

constexpr std::string_view kUnreadableLine = "updater: stored update state unreadable; kept aside";

StateError kv_error(core::CapabilityError error) {
  StateError e;
  e.kind = StateError::Kind::KvStore;
  e.kv_error = std::move(error);
  return e;
}

// The stored value read as a record.
result::Result<UpdateState, StateError> decode_stored(const core::Bytes& bytes) {
  return decode_state(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

async::Task<result::Result<UpdateState, StateError>> load_state(
    std::shared_ptr<core::KvStoreCapability> kv) {
  auto got = co_await kv->get(kStateKey);
  if (!got.ok()) co_return result::Err{kv_error(got.error())};
  if (!got.value()) co_return UpdateState{};
  co_return decode_stored(*got.value());
}

async::Task<result::Result<UpdateState, StateError>> load_state_keeping_unreadable_aside(
    std::shared_ptr<core::KvStoreCapability> kv) {
  auto got = co_await kv->get(kStateKey);
  if (!got.ok()) co_return result::Err{kv_error(got.error())};
  if (!got.value()) co_return UpdateState{};
  core::Bytes bytes = std::move(*got.value());
  auto decoded = decode_stored(bytes);
  if (decoded.ok()) co_return std::move(decoded).value();
  // Never write over a value that could not be kept aside.
  auto kept = co_await kv->set(kUnreadableStateKey, std::move(bytes));
  if (!kept.ok()) co_return result::Err{kv_error(kept.error())};
  (void)co_await save_state(kv, UpdateState{});
  core::log_line(kUnreadableLine);
  co_return UpdateState{};
}

async::Task<result::Result<std::optional<InstallFailures>, StateError>> load_install_failures(
    std::shared_ptr<core::KvStoreCapability> kv) {
  auto got = co_await kv->get(kInstallFailuresKey);
  if (!got.ok()) co_return result::Err{kv_error(got.error())};
  if (!got.value()) co_return std::optional<InstallFailures>();
  const core::Bytes& bytes = *got.value();
  auto decoded = decode_install_failures(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!decoded.ok()) co_return std::optional<InstallFailures>();
  co_return std::optional<InstallFailures>(decoded.value());
}

async::Task<result::Result<void, StateError>> save_install_failures(
    std::shared_ptr<core::KvStoreCapability> kv, InstallFailures failures) {
  auto text = encode_install_failures(failures);
  if (!text.ok()) co_return result::Err{text.error()};
  const std::string& json = text.value();
  auto stored = co_await kv->set(kInstallFailuresKey, core::Bytes(json.begin(), json.end()));
  if (!stored.ok()) co_return result::Err{kv_error(stored.error())};
  co_return result::Result<void, StateError>();
}

async::Task<result::Result<void, StateError>> save_state(
    std::shared_ptr<core::KvStoreCapability> kv, UpdateState state) {
  auto text = encode_state(state);
  if (!text.ok()) co_return result::Err{text.error()};
  const std::string& json = text.value();
  core::Bytes bytes(json.begin(), json.end());
  auto stored = co_await kv->set(kStateKey, std::move(bytes));
  if (!stored.ok()) co_return result::Err{kv_error(stored.error())};
  co_return result::Result<void, StateError>();
}

}  // namespace updater
