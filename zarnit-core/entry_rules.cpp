/*
 * Applies the zip entry rules to plain values. Entry names and link targets are split at "/" by
 * one shared helper that skips empty runs, and each check judges the parts it receives.
 */
#include "zarnit-core/entry_rules.h"

#include <climits>

namespace zarnit {
namespace {

// Calls `part` for each non-empty run of `text` between "/" separators.
template <class F>
void for_each_part(std::string_view text, F&& part) {
  size_t start = 0;
  // The loop runs while start <= size, so the run after the last "/" is still seen; "a//b/" yields
  // only "a" and "b".
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) part(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::optional<std::vector<std::string>> entry_path_parts(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  bool unsafe = false;
  for_each_part(name, [&](std::string_view part) {
    if (part == "..") unsafe = true;
    if (part != ".") parts.emplace_back(part);
  });
  if (unsafe || parts.empty()) return std::nullopt;
  return parts;
}

std::optional<uint32_t> entry_mode(uint8_t made_on, uint32_t external_attributes) {
  if (external_attributes == 0) return std::nullopt;
  if (made_on == kMadeOnUnix) return external_attributes >> 16;
  if (made_on == kMadeOnMsDos) {
    uint32_t mode = (external_attributes & 0x10) != 0 ? 040775 : 0100664;
    // The mask also clears the file-type bits: 0100664 & 0555 gives 0444, and a folder's 040775
    // gives 0555.
    if ((external_attributes & 0x01) != 0) mode &= 0555;
    return mode;
  }
  return std::nullopt;
}

bool link_target_stays_inside(std::span<const std::string> folder, std::string_view target) {
  if (target.empty() || target.size() >= PATH_MAX || target.starts_with('/') ||
      target.find('\0') != std::string_view::npos) {
    return false;
  }
  size_t climbs = 0;
  bool named = false;  // a name has been passed: no ".." may follow
  bool inside = true;
  for_each_part(target, [&](std::string_view part) {
    if (part == ".") return;
    if (part != "..") {
      named = true;
    } else if (named || ++climbs > folder.size()) {
      inside = false;
    }
  });
  return inside;
}

}  // namespace zarnit
