#include "updater/metadata.h"

#include "lib/strict_json/strict_json.h"

namespace updater {
namespace {

FetchError parse_error(std::string description) {
  return FetchError{FetchError::Kind::Parse, std::move(description)};
}

bool is_absolute(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

bool has_blank_or_control(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::string FetchError::text() const {
  switch (kind) {
    case Kind::Http:
      return "HTTP error: " + message;
    case Kind::NotFound:
      return "no update available (404)";
    case Kind::Unavailable:
      return "update service unavailable (503)";
    case Kind::Parse:
      return "metadata parse error: " + message;
  }
  return "HTTP error: " + message;
}

result::Result<UpdateMetadata, FetchError> parse_metadata(std::string_view json) {
  auto parsed = strict_json::Object::parse(json);
  if (!parsed.ok()) return result::Err{parse_error(parsed.error().text())};
  const strict_json::Object& root = parsed.value();
  auto version = root.string("version");
  if (!version.ok()) return result::Err{parse_error(version.error().text())};
  auto url = root.string("app_zip_url");
  if (!url.ok()) return result::Err{parse_error(url.error().text())};
  auto signature = root.string("signature_b64");
  if (!signature.ok()) return result::Err{parse_error(signature.error().text())};
  auto v = Version::parse(version.value());
  if (!v.ok()) return result::Err{parse_error(v.error().text())};
  // A relative URL is glued to the base URL as it stands: anything but a path would change
  // the host ("files/x.zip" after "https://host.test"), and a blank would split the request.
  const std::string& zip = url.value();
  if (has_blank_or_control(zip)) {
    return result::Err{parse_error("app_zip_url holds blanks or control characters")};
  }
  if (!is_absolute(zip) && !zip.starts_with("/")) {
    return result::Err{parse_error("app_zip_url is neither an http(s) URL nor a path")};
  }
  return UpdateMetadata{v.value(), zip, std::move(signature).value()};
}

std::string archive_url(std::string_view base_url, const UpdateMetadata& metadata) {
  if (is_absolute(metadata.app_zip_url)) return metadata.app_zip_url;
  return std::string(base_url) + metadata.app_zip_url;
}

}  // namespace updater
