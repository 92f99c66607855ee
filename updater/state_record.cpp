#include "updater/state_record.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/boundary/utf8.h"
#include "lib/strict_json/strict_json.h"

namespace updater {
namespace {

result::Result<Version, StateError> read_version(std::string_view text) {
  auto v = Version::parse(text);
  if (!v.ok()) return result::Err{decode_error(v.error().text())};
  return v.value();
}

bool valid_utf8(std::string_view text) {
  return core::is_valid_utf8(text);
}

}  // namespace

StateError decode_error(std::string description) {
  StateError e;
  e.kind = StateError::Kind::Decode;
  e.description = std::move(description);
  return e;
}

std::string StateError::text() const {
  if (kind == Kind::KvStore) return "kv store: " + core::debug_form(kv_error);
  return "decode: " + description;
}

result::Result<std::string, StateError> encode_state(const UpdateState& state) {
  if (state.pending_relaunch && !valid_utf8(state.pending_relaunch->staging_path)) {
    return result::Err{decode_error("path contains invalid UTF-8 characters")};
  }
  strict_json::Writer w;
  if (state.last_seen_advertised_version) {
    w.string("last_seen_advertised_version", state.last_seen_advertised_version->text());
  } else {
    w.null("last_seen_advertised_version");
  }
  if (state.last_check_at) {
    w.u64("last_check_at", *state.last_check_at);
  } else {
    w.null("last_check_at");
  }
  if (state.pending_relaunch) {
    strict_json::Writer pending;
    pending.string("version", state.pending_relaunch->version.text());
    pending.string("staging_path", state.pending_relaunch->staging_path);
    w.object("pending_relaunch", pending);
  } else {
    w.null("pending_relaunch");
  }
  std::vector<std::string> unhealthy;
  for (const Version& v : state.unhealthy_versions) unhealthy.push_back(v.text());
  w.strings("unhealthy_versions", unhealthy);
  auto text = w.finish();
  if (!text.ok()) return result::Err{decode_error(text.error().text())};
  std::string out;
  out.reserve(128);
  out += text.value();
  return out;
}

result::Result<UpdateState, StateError> decode_state(std::string_view json) {
  auto parsed = strict_json::Object::parse(json);
  if (!parsed.ok()) return result::Err{decode_error(parsed.error().text())};
  const strict_json::Object& root = parsed.value();
  UpdateState state;

  if (!root.absent("last_seen_advertised_version")) {
    auto text = root.string("last_seen_advertised_version");
    if (!text.ok()) return result::Err{decode_error(text.error().text())};
    auto v = read_version(text.value());
    if (!v.ok()) return result::Err{v.error()};
    state.last_seen_advertised_version = v.value();
  }
  if (!root.absent("last_check_at")) {
    auto at = root.u64("last_check_at");
    if (!at.ok()) return result::Err{decode_error(at.error().text())};
    state.last_check_at = at.value();
  }
  if (!root.absent("pending_relaunch")) {
    auto pending = root.object("pending_relaunch");
    if (!pending.ok()) return result::Err{decode_error(pending.error().text())};
    auto version = pending.value().string("version");
    if (!version.ok()) return result::Err{decode_error(version.error().text())};
    auto path = pending.value().string("staging_path");
    if (!path.ok()) return result::Err{decode_error(path.error().text())};
    auto v = read_version(version.value());
    if (!v.ok()) return result::Err{v.error()};
    state.pending_relaunch = PendingRelaunch{v.value(), std::move(path).value()};
  }
  auto unhealthy = root.strings("unhealthy_versions");
  if (!unhealthy.ok()) return result::Err{decode_error(unhealthy.error().text())};
  for (const std::string& text : unhealthy.value()) {
    auto v = read_version(text);
    if (!v.ok()) return result::Err{v.error()};
    state.unhealthy_versions.insert(v.value());
  }
  return state;
}

}  // namespace updater
