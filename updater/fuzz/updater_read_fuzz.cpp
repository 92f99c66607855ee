// Fuzz target for the updater's readers: a version text, the stored update state, the count
// of failed installs and the release metadata. Whatever one accepts must print or save to
// something that reads back equal; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/strict_json/strict_json.h"
#include "updater/install_failures.h"
#include "updater/metadata.h"
#include "updater/state_record.h"
#include "updater/version.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto v = updater::Version::parse(text); v.ok()) {
    auto again = updater::Version::parse(v.value().text());
    check(again.ok() && again.value() == v.value());
  }

  if (auto state = updater::decode_state(text); state.ok()) {
    auto saved = updater::encode_state(state.value());
    // Only a staging path that is not UTF-8 cannot be saved, and the reader never yields one.
    check(saved.ok());
    auto again = updater::decode_state(saved.value());
    check(again.ok() && again.value() == state.value());
  }

  if (auto failures = updater::decode_install_failures(text); failures.ok()) {
    auto saved = updater::encode_install_failures(failures.value());
    check(saved.ok());
    auto again = updater::decode_install_failures(saved.value());
    check(again.ok() && again.value() == failures.value());
  }

  if (auto meta = updater::parse_metadata(text); meta.ok()) {
    strict_json::Writer w;
    w.string("version", meta.value().version.text());
    w.string("app_zip_url", meta.value().app_zip_url);
    w.string("signature_b64", meta.value().signature_b64);
    auto written = w.finish();
    check(written.ok());
    auto again = updater::parse_metadata(written.value());
    check(again.ok() && again.value() == meta.value());
  }
  return 0;
}
