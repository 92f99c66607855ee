#include "app/pairing/camera_choice.h"

#include "lib/strict_json/strict_json.h"

#include <algorithm>
#include <cstdint>

namespace pairing {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

// The length of the well-formed UTF-8 sequence (RFC 3629) that starts at text[i], or 0 when
// the byte there starts none.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  std::uint8_t lo = 0x80;  // the bounds of the second byte, which rule out overlong forms,
  std::uint8_t hi = 0xBF;  // surrogates and values above U+10FFFF
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

// Calls `emit` with each character of the text as well-formed UTF-8, U+FFFD for each byte
// that starts no well-formed sequence; stops early when `emit` answers false.
template <class F>
void for_each_char(std::string_view text, F&& emit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t len = sequence_length(text, i);
    if (len == 0) {
      if (!emit(kReplacement)) return;
      ++i;
    } else {
      if (!emit(text.substr(i, len))) return;
      i += len;
    }
  }
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for_each_char(text, [&](std::string_view) { return ++count, true; });
  return count;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](std::string_view c) { return out += c, true; });
  return out;
}

std::string truncate_label(std::string_view text, std::size_t limit) {
  if (limit == 0) limit = 1;
  if (char_count(text) <= limit) return valid_utf8(text);
  std::string out;
  std::size_t kept = 0;
  for_each_char(text, [&](std::string_view c) {
    if (kept == limit - 1) return false;
    out += c;
    ++kept;
    return true;
  });
  out += kEllipsis;
  return out;
}

CameraChoice choose_camera(core::CameraPermissionStatus permission,
                           const std::optional<std::string>& selection,
                           std::vector<core::CameraDeviceInfo> cameras,
                           const std::optional<std::string>& main_id) {
  if (cameras.empty()) return {{}, core::CameraPermissionStatus::noCamera, std::nullopt};
  const auto listed = [&](const std::optional<std::string>& id) {
    return id.has_value() &&
           std::any_of(cameras.begin(), cameras.end(),
                       [&](const core::CameraDeviceInfo& c) { return c.id == *id; });
  };
  std::optional<std::string> chosen;
  if (listed(selection)) {
    chosen = selection;
  } else if (listed(main_id)) {
    chosen = main_id;
  } else {
    chosen = cameras.front().id;
  }
  return {std::move(cameras), permission, std::move(chosen)};
}

std::string camera_options_json(const std::vector<core::CameraDeviceInfo>& cameras) {
  std::string out = "[";
  for (const auto& camera : cameras) {
    if (out.size() > 1) out += ',';
    // Both texts are made well-formed first, so the writer has nothing to refuse.
    out += strict_json::Writer()
               .string("value", valid_utf8(camera.id))
               .string("label", truncate_label(camera.label, CAMERA_LABEL_LIMIT))
               .finish()
               .value_or("{}");
  }
  out += ']';
  return out;
}

}  // namespace pairing
