#include "updater/install_failures.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "lib/strict_json/strict_json.h"

namespace updater {
InstallRecords after_failed_install(InstallRecords records, Version release) {
  std::uint32_t before = 0;
  if (records.failures && records.failures->version == release) {
    before = records.failures->failures;
  }
  const std::uint32_t now = before == std::numeric_limits<std::uint32_t>::max() ? before
                                                                                 : before + 1;
  records.failures = InstallFailures{release, now};
  if (now >= kInstallTries) records.state.unhealthy_versions.insert(release);
  return records;
}

std::optional<InstallFailures> after_install(std::optional<InstallFailures> failures,
                                             Version release) {
  if (failures && failures->version == release) return std::nullopt;
  return failures;
}

result::Result<std::string, StateError> encode_install_failures(const InstallFailures& failures) {
  strict_json::Writer w;
  w.string("version", failures.version.text());
  w.u64("failures", failures.failures);
  auto text = w.finish();
  if (!text.ok()) return result::Err{decode_error(text.error().text())};
  return std::move(text).value();
}

result::Result<InstallFailures, StateError> decode_install_failures(std::string_view json) {
  auto parsed = strict_json::Object::parse(json);
  if (!parsed.ok()) return result::Err{decode_error(parsed.error().text())};
  const strict_json::Object& root = parsed.value();
  auto text = root.string("version");
  if (!text.ok()) return result::Err{decode_error(text.error().text())};
  auto version = Version::parse(text.value());
  if (!version.ok()) return result::Err{decode_error(version.error().text())};
  auto count = root.u64("failures");
  if (!count.ok()) return result::Err{decode_error(count.error().text())};
  if (count.value() > std::numeric_limits<std::uint32_t>::max()) {
    return result::Err{decode_error(strict_json::Error{strict_json::ErrorKind::wrong_type,
                                                       "failures"}.text())};
  }
  return InstallFailures{version.value(), static_cast<std::uint32_t>(count.value())};
}

}  // namespace updater
