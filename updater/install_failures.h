// "Could not install here", kept apart from "unhealthy": how often the hand-offs of one
// release could not replace the installed bundle (a full disk, a busy file, a folder that
// turned read-only), and the rule that gives such a release up after a bounded number of
// tries. Plain values and functions; loading and saving through the key-value store are in
// state.h.
//
// The count has a key of its own, "updater/install_failures/v1", not a member of the update
// state's record: every build reads that record, and saves it back without the members it
// does not know, so an installed build of today, which stages the release again between two
// tries, would wipe a count kept there and the bound would never be reached. The record
// itself keeps its form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result/result.h"
#include "updater/state_record.h"
#include "updater/version.h"

namespace updater {

inline constexpr const char* kInstallFailuresKey = "updater/install_failures/v1";

// How many hand-offs of one release may fail to replace the bundle: the last of them gives the
// release up.
inline constexpr std::uint32_t kInstallTries = 3;

// The release whose hand-offs could not replace the installed bundle, and how many did not
// (one release at a time: another release's failure starts the count again). A value.
struct InstallFailures {
  Version version;
  std::uint32_t failures = 0;

  bool operator==(const InstallFailures&) const = default;
};

// The two records the rule reads and writes. A value.
struct InstallRecords {
  UpdateState state;
  std::optional<InstallFailures> failures;

  bool operator==(const InstallRecords&) const = default;
};

// The records after one more hand-off of `release` could not replace the installed bundle:
// its count goes up by one (from none when the record names another release), and from
// kInstallTries on the release is in `unhealthy_versions`, the list by which every build's
// update check refuses a release (that list alone, as builds of today read nothing else).
// Nothing else of the state changes.
InstallRecords after_failed_install(InstallRecords records, Version release);

// The count after `release` has been installed: none when it was that release's, so that a
// later failure of the same release (staged again after a downgrade, say) counts from the
// start; another release's count stays.
std::optional<InstallFailures> after_install(std::optional<InstallFailures> failures,
                                             Version release);

// {"version":"0.1.0.38","failures":2}: compact, keys in that order.
result::Result<std::string, StateError> encode_install_failures(const InstallFailures& failures);
// Both keys required, others ignored, a key given twice refused; "failures" an integer up to
// 4294967295.
result::Result<InstallFailures, StateError> decode_install_failures(std::string_view json);

}  // namespace updater
