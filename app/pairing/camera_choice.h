// Choosing the camera that the scan screen previews, and the options of its camera select.
// Pure functions over values. Camera ids and labels come from the system and may hold any
// bytes: nothing here throws on them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/boundary/records.h"

namespace pairing {

// How many characters of a camera's label the select shows.
inline constexpr std::size_t CAMERA_LABEL_LIMIT = 40;

// The text as well-formed UTF-8: every byte that does not belong to a well-formed sequence
// becomes U+FFFD.
std::string valid_utf8(std::string_view text);

// The text cut to `limit` characters (Unicode scalar values): when it has more, its first
// limit - 1 characters and "…". A byte that is not valid UTF-8 is one character and comes out
// as U+FFFD; a scalar value is never split. `limit` is at least 1.
std::string truncate_label(std::string_view text, std::size_t limit);

// What the scan screen keeps after listing the cameras. A value.
struct CameraChoice {
  std::vector<core::CameraDeviceInfo> cameras;
  core::CameraPermissionStatus permission = core::CameraPermissionStatus::notYetAsked;
  std::optional<std::string> selected;

  bool operator==(const CameraChoice&) const = default;
};

// An empty list: no camera (noCamera, no selection). Otherwise the list and the permission
// unchanged, and the selection kept when a listed camera has exactly that id, else the main
// camera when it is listed, else the first listed camera.
CameraChoice choose_camera(core::CameraPermissionStatus permission,
                           const std::optional<std::string>& selection,
                           std::vector<core::CameraDeviceInfo> cameras,
                           const std::optional<std::string>& main_id);

// The select's options: a JSON array of {"value": id, "label": truncated label} in list
// order, without white space; "[]" for no camera.
std::string camera_options_json(const std::vector<core::CameraDeviceInfo>& cameras);

}  // namespace pairing
