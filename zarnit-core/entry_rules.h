// The decisions of zip extraction that need no file system: where an entry goes, which Unix
// mode it carries, and whether a symbolic link's target stays inside the destination. Plain
// functions over values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarnit {

// An entry's path below the destination, one element a folder or file name. The name is split
// at "/"; empty and "." parts are skipped. None (unsafe) for a name that begins with "/", has a
// ".." part, or leaves no part.
std::optional<std::vector<std::string>> entry_path_parts(std::string_view name);

// A name ending in "/" is a folder entry.
inline bool is_folder_name(std::string_view name) { return name.ends_with('/'); }

// The creating systems an entry can name (the high byte of "version made by").
inline constexpr uint8_t kMadeOnMsDos = 0;
inline constexpr uint8_t kMadeOnUnix = 3;

// The Unix mode of an entry: none when the external attributes are 0; the upper 16 bits for an
// entry made on Unix; for MS-DOS, 40775 (folder, bit 0x10) or 100664, reduced to the bits of
// 555 when the read-only bit 0x01 is set; none for other systems.
std::optional<uint32_t> entry_mode(uint8_t made_on, uint32_t external_attributes);

// A file entry is a symbolic link when its mode's file-type bits are 12 (octal).
inline bool is_symlink_mode(std::optional<uint32_t> mode) {
  return mode && ((*mode >> 12) & 0xF) == 012;
}

// The permission bits that extraction applies: set-user-id, set-group-id and sticky bits from
// an archive are dropped.
inline uint32_t permission_bits(uint32_t mode) { return mode & 0777; }

// Whether a symbolic link at folder/<name> may point to `target`. The target must be relative,
// non-empty, free of NUL and shorter than the system's path limit; its ".." parts may only
// lead it (before any name), and may climb no higher than the destination from `folder`.
//
// Why only leading: what a ".." after a name climbs out of depends on whether that name is a
// link, which a later entry or a later extraction into the same destination can change (a
// folder "d" with a link "A" to "d/../x" leads outside once "d" becomes a link to "."). The
// link's own folder is a real folder (extraction never follows a link on the way) and stays
// at its depth for as long as the link exists, so leading ".." parts are judged once for good.
bool link_target_stays_inside(std::span<const std::string> folder, std::string_view target);

}  // namespace zarnit
