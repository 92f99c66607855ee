// UpdateMetadata: the service's description of its latest release, and why none was had.
#pragma once

#include <string>
#include <string_view>

#include "lib/result/result.h"
#include "updater/version.h"

namespace updater {

// A value. `app_zip_url` is an absolute "http://" or "https://" URL (case-sensitive) or a
// path beginning with "/" that is appended to the service's base URL; it never holds blanks
// or control characters.
struct UpdateMetadata {
  Version version;
  std::string app_zip_url;
  std::string signature_b64;

  bool operator==(const UpdateMetadata&) const = default;
};

struct FetchError {
  enum class Kind { Http, NotFound, Unavailable, Parse };
  Kind kind = Kind::Http;
  std::string message;  // Http: the message; Parse: the reader's description

  // "HTTP error: {}", "no update available (404)", "update service unavailable (503)",
  // "metadata parse error: {}".
  std::string text() const;
  bool operator==(const FetchError&) const = default;
};

// One strict JSON object with the three string members "version", "app_zip_url" and
// "signature_b64" (others ignored, none twice). Errors are Parse errors.
result::Result<UpdateMetadata, FetchError> parse_metadata(std::string_view json);

// The URL the archive is fetched from: absolute ones unchanged, else `base_url` followed by
// the path.
std::string archive_url(std::string_view base_url, const UpdateMetadata& metadata);

}  // namespace updater
