/*
 * Table tests for the extraction rules: how entry names split into parts or are refused, which
 * Unix mode an entry gets from its creating system and attributes, and which link targets stay
 * inside the destination. Each case prints its input on failure.
 */
#include "zarnit-core/entry_rules.h"

#include <gtest/gtest.h>

#include <set>

namespace zarnit {
namespace {

using Parts = std::vector<std::string>;

TEST(EntryPathParts, SafeNamesAndUnsafeOnes) {
  struct Case {
    std::string_view name;
    std::optional<Parts> parts;
  };
  // Only a whole ".." part is refused, anywhere in the name. "...", "..x" and backslashes pass as
  // ordinary names, while names that leave no part, such as "." or "//", are refused.
  const Case cases[] = {
      {"./App/file", Parts{"App", "file"}},
      {"a//b", Parts{"a", "b"}},
      {"App/Contents/", Parts{"App", "Contents"}},
      {"a/./b", Parts{"a", "b"}},
      {"...", Parts{"..."}},
      {"..x/y..", Parts{"..x", "y.."}},
      {"a\\..\\b", Parts{"a\\..\\b"}},  // a backslash is an ordinary character here
      {"../x", std::nullopt},
      {"a/../b", std::nullopt},
      {"a/..", std::nullopt},
      {"/etc/x", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"", std::nullopt},
      {"//", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_path_parts(c.name), c.parts) << c.name;
}

TEST(EntryMode, FromCreatingSystemAndAttributes) {
  struct Case {
    const char* what;
    uint8_t made_on;
    uint32_t attributes;
    std::optional<uint32_t> mode;
  };
  // "unix, only low bits" gives mode 0 rather than none, because only attributes equal to 0 count
  // as missing. The read-only MS-DOS cases lose their file-type bits along with write permission.
  const Case cases[] = {
      {"no attributes", kMadeOnUnix, 0, std::nullopt},
      {"unix file", kMadeOnUnix, 0100755u << 16, 0100755},
      {"unix link", kMadeOnUnix, 0120777u << 16, 0120777},
      {"unix, only low bits", kMadeOnUnix, 0x20, 0},
      {"dos folder", kMadeOnMsDos, 0x10, 040775},
      {"dos file", kMadeOnMsDos, 0x20, 0100664},
      {"dos read-only file", kMadeOnMsDos, 0x21, 0444},
      {"dos read-only folder", kMadeOnMsDos, 0x11, 0555},
      {"ntfs", 10, 0x20, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_mode(c.made_on, c.attributes), c.mode) << c.what;
  EXPECT_TRUE(is_symlink_mode(0120777));
  EXPECT_FALSE(is_symlink_mode(0100777));
  EXPECT_FALSE(is_symlink_mode(std::nullopt));
  // 0107755 keeps only 0755: the file-type bits and the 07000 set-user-id, set-group-id and sticky
  // bits are dropped.
  EXPECT_EQ(permission_bits(0107755), 0755u);
}

TEST(LinkTarget, StaysInsideTheDestination) {
  struct Case {
    Parts folder;
    std::string target;
    bool inside;
  };
  // A ".." is accepted only before any name, and only as many times as the folder is deep. A
  // 4096-byte target is refused and a 4095-byte one accepted.
  const Case cases[] = {
      {{"App"}, "A", true},
      {{"App"}, "../x", true},
      {{"App"}, "./../x", true},
      {{"App", "Contents"}, "../../x", true},
      {{"App", "Contents"}, ".././../x/y", true},
      {{"App"}, "../../x", false},
      {{}, ".", true},
      {{}, "..", false},
      {{"App"}, "../App/../..", false},
      {{}, "/etc", false},
      {{}, "", false},
      {{}, std::string("a\0b", 3), false},
      {{}, std::string(4096, 'a'), false},  // the system's limit counts the final NUL
      {{}, std::string(4095, 'a'), true},
      {{}, "L/x", true},
      // A ".." after a name: whatever the name is now, a later entry may make it a link.
      {{"App"}, "./A/../B", false},
      {{}, "L/../outside", false},
      {{}, "d/../x", false},
      {{}, "L/x/../y", false},
      {{"App"}, "Current/..", false},
      {{"App"}, "../L/x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(link_target_stays_inside(c.folder, c.target), c.inside)
        << c.target.substr(0, 40) << " in " << ::testing::PrintToString(c.folder);
  }
}

}  // namespace
}  // namespace zarnit
