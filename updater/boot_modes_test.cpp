/*
 * Tests the boot-mode parsing and the hand-off target guard. ModeTable feeds argument lists to
 * boot_mode and checks the kind, plus the pid and target for a hand-off. ArgumentsInDebugForm
 * checks quoting and escaping. HandoffTargetGuard builds a temporary tree of bundles, a link and
 * plain folders, then checks which targets handoff_target_refusal accepts, including a home folder
 * spelled several ways.
 */
#include "updater/boot_modes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "updater/testing/temp_root.h"

namespace updater {
namespace {

TEST(BootModes, ModeTable) {
  using K = BootMode::Kind;
  const std::string h = "--wait-for-pid-then-replace-and-run";
  struct Case {
    std::vector<std::string> args;
    K kind;
    // Checked only for handoff cases; the others leave it 0.
    std::uint32_t pid = 0;
  };
  // 4294967295 is the largest pid and parses, while 4294967296 overflows to bad_pid. A minus sign,
  // a space, an empty text or a lone plus are bad_pid. A wrong argument count or any change in the
  // flag's case or spacing is unrecognized instead.
  const Case cases[] = {
      {{"--health"}, K::health},
      {{"--delete-update-residue"}, K::residue},
      {{h, "123", "/A.app"}, K::handoff, 123},
      {{h, "+123", "/A.app"}, K::handoff, 123},
      {{h, "4294967295", "/A.app"}, K::handoff, 4294967295u},
      {{h, "-123", "/A.app"}, K::bad_pid},
      {{h, "4294967296", "/A.app"}, K::bad_pid},
      {{h, "12a", "/A.app"}, K::bad_pid},
      {{h, "", "/A.app"}, K::bad_pid},
      {{h, "+", "/A.app"}, K::bad_pid},
      {{h, " 1", "/A.app"}, K::bad_pid},
      {{h, "123"}, K::unrecognized},
      {{h, "123", "/A.app", "x"}, K::unrecognized},
      {{"--wait-for-pid-then-replace-and-ruN", "123", "/A.app"}, K::unrecognized},
      {{"--HEALTH"}, K::unrecognized},
      {{"--health", "x"}, K::unrecognized},
      {{"--health "}, K::unrecognized},
  };
  for (const Case& c : cases) {
    const BootMode mode = boot_mode(c.args);
    EXPECT_EQ(mode.kind, c.kind) << args_debug_form(c.args);
    if (c.kind == K::handoff) {
      EXPECT_EQ(mode.pid, c.pid);
      EXPECT_EQ(mode.target, "/A.app");
    }
  }
}

TEST(BootModes, ArgumentsInDebugForm) {
  EXPECT_EQ(args_debug_form({"--foo", "bar"}), "[\"--foo\", \"bar\"]");
  // The input holds a quote, a backslash and a newline, and each comes out escaped.
  EXPECT_EQ(args_debug_form({"a\"b\\c\nd"}), "[\"a\\\"b\\\\c\\nd\"]");
}

// Writes a one-line script at Contents/MacOS/Velmorant, which is enough for a folder to pass the
// executable check.
void make_bundle(const std::string& bundle) {
  std::filesystem::create_directories(bundle + "/Contents/MacOS");
  std::ofstream(bundle + "/Contents/MacOS/Velmorant") << "#!/bin/sh\n";
}

TEST(BootModes, HandoffTargetGuard) {
  testing::TempRoot root;
  const std::string home = root.path() + "/home";
  const std::string source = home + "/staged/Velmorant.app";
  const std::string installed = root.path() + "/Applications/Velmorant.app";
  make_bundle(source);
  make_bundle(installed);
  make_bundle(source + "/Inner/Velmorant.app");
  // A bundle-shaped folder that holds the home folder.
  make_bundle(root.path());
  std::filesystem::create_directories(root.path() + "/empty.app");
  // Points at the accepted installed bundle, yet is refused because lstat does not follow the
  // link.
  std::filesystem::create_directory_symlink(installed, root.path() + "/link.app");
  std::filesystem::create_directories(root.path() + "/Around/Contents/MacOS");
  std::ofstream(root.path() + "/Around/Contents/MacOS/Around") << "x";
  std::filesystem::create_directories(root.path() + "/Around/staged");

  struct Case {
    std::string target;
    bool accepted;
  };
  const Case cases[] = {
      {installed, true},
      {"/", false},
      {"relative/Velmorant.app", false},
      {root.path() + "/missing.app", false},
      {root.path() + "/empty.app", false},
      {root.path() + "/link.app", false},
      {source, false},
      {source + "/Inner/Velmorant.app", false},
      {root.path(), false},  // above the home folder
  };
  for (const Case& c : cases) {
    // Every case passes the same source and home, so only the target varies.
    const auto refusal = handoff_target_refusal(c.target, source, home);
    EXPECT_EQ(!refusal.has_value(), c.accepted) << c.target << ": " << refusal.value_or("");
  }
  // The home folder and the staged bundle are compared resolved, however they are spelled.
  std::filesystem::create_directory_symlink(home, root.path() + "/home-link");
  // A link, a doubled slash, a "/./" and a trailing slash; realpath turns each into the same
  // folder.
  for (const std::string& spelled : {root.path() + "/home-link", root.path() + "//home",
                                     root.path() + "/./home", home + "/"}) {
    // The root folder still holds home under each spelling, so it stays refused.
    EXPECT_TRUE(handoff_target_refusal(root.path(), source, spelled)) << spelled;
    // The installed bundle lies outside both home and source, so it stays accepted.
    EXPECT_FALSE(handoff_target_refusal(installed, source, spelled)) << spelled;
    // Reached through each spelling, this path resolves to the staged source itself.
    EXPECT_TRUE(handoff_target_refusal(spelled + "/staged/Velmorant.app", source, home))
        << spelled;
  }
  // A target around the source.
  const std::string around_source = root.path() + "/Around/staged/Velmorant.app";
  make_bundle(around_source);
  // No home is passed, so the home rule cannot refuse it; around_source lies inside the target.
  EXPECT_TRUE(handoff_target_refusal(root.path() + "/Around", around_source, std::nullopt));
}

}  // namespace
}  // namespace updater
