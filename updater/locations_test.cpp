#include "updater/locations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace updater {
namespace {

Environment env_with(std::optional<std::string> exe, std::optional<std::string> home) {
  Environment env;
  env.executable = std::move(exe);
  env.home = std::move(home);
  env.temp_dir = "/tmp";
  return env;
}

TEST(Locations, TextHelpersAvoidTheFilesystemTraps) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
    std::optional<std::string> stem;
  };
  const Case cases[] = {
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"/x/..", "/x", std::nullopt},
      {"/x/.", "/x", std::nullopt},
      {"/a/Velmorant.app/", "/a", std::nullopt},
      {"/a/Velmorant.app", "/a", "Velmorant"},
      {"/a/b.tar.gz", "/a", "b.tar"},
      {"/a/.hidden", "/a", ".hidden"},
      {"/Velmorant", "/", "Velmorant"},
      {"rel", "", "rel"},
      {"//a", "/", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_parent(c.path), c.parent) << c.path;
    EXPECT_EQ(text_stem(c.path), c.stem) << c.path;
  }
}

TEST(Locations, InstalledBundleAndItsShape) {
  struct Case {
    std::optional<std::string> exe;
    std::string installed;
    std::optional<std::string> running;
  };
  const Case cases[] = {
      {"/Applications/Velmorant.app/Contents/MacOS/Velmorant", "/Applications/Velmorant.app",
       "/Applications/Velmorant.app"},
      {"/Users/a/Downloads/Velmorant.app/Contents/MacOS/Velmorant",
       "/Users/a/Downloads/Velmorant.app", "/Users/a/Downloads/Velmorant.app"},
      {"/Velmorant", "/Applications/Velmorant.app", std::nullopt},
      {std::nullopt, "/Applications/Velmorant.app", std::nullopt},
      // A binary in a build folder: three parents name the checkout, which must never count.
      {"/work/checkout/build/shell/velmorant", "/work/checkout", std::nullopt},
      {"/x/Velmorant/Contents/MacOS/Velmorant", "/x/Velmorant", std::nullopt},
      {"/x/.app/Contents/MacOS/Velmorant", "/x/.app", std::nullopt},
      {"/Contents/MacOS/Velmorant", "/", std::nullopt},
      {"rel/V.app/Contents/MacOS/V", "rel/V.app", std::nullopt},
  };
  for (const Case& c : cases) {
    const Environment env = env_with(c.exe, "/home/u");
    EXPECT_EQ(installed_bundle_path(env), c.installed) << c.exe.value_or("(none)");
    EXPECT_EQ(running_bundle(env), c.running) << c.exe.value_or("(none)");
  }
}

TEST(Locations, BundleExecutable) {
  EXPECT_EQ(bundle_executable("/Applications/Other.app"),
            "/Applications/Other.app/Contents/MacOS/Other");
  EXPECT_EQ(bundle_executable("/x/.."), "/x/../Contents/MacOS/Velmorant");
  EXPECT_EQ(bundle_executable("/x/B.app/"), "/x/B.app/Contents/MacOS/Velmorant");
  EXPECT_EQ(bundle_executable("/x/\xff.app"), "/x/\xff.app/Contents/MacOS/Velmorant");
}

TEST(Locations, UpdateFoldersUnderHomeOrTemporaryFolder) {
  const Environment home = env_with(std::nullopt, "/Users/a");
  EXPECT_EQ(staged_bundle_path(home),
            "/Users/a/Library/Application Support/com.kestrune.velmorant.app.staging/staged/"
            "Velmorant.app");
  EXPECT_EQ(download_path(home, "0.1.0.38"),
            "/Users/a/Library/Caches/com.kestrune.velmorant.app.staging/updates/0.1.0.38/"
            "Velmorant.app.zip");
  const Environment none = env_with(std::nullopt, std::nullopt);
  EXPECT_EQ(staged_bundle_path(none),
            "/tmp/com.kestrune.velmorant.app.staging/staged/Velmorant.app");
  EXPECT_EQ(download_path(none, "1.2.3.4"),
            "/tmp/com.kestrune.velmorant.app.staging/updates/1.2.3.4/Velmorant.app.zip");
  // Bytes that are not UTF-8 stay as they are.
  const Environment odd = env_with(std::nullopt, std::string("/home/\xff"));
  EXPECT_EQ(staged_bundle_path(odd),
            std::string("/home/\xff/Library/Application Support/"
                        "com.kestrune.velmorant.app.staging/staged/Velmorant.app"));
}

TEST(Locations, HomeFromTheEnvironment) {
  const char* saved = std::getenv("HOME");
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* home;  // null: unset
    bool from_variable;
  };
  const Case cases[] = {{"/Users/a", true}, {"", false}, {"relative/home", false},
                        {nullptr, false}};
  for (const Case& c : cases) {
    if (c.home) {
      ::setenv("HOME", c.home, 1);
    } else {
      ::unsetenv("HOME");
    }
    const Environment env = Environment::from_process();
    if (c.from_variable) {
      EXPECT_EQ(env.home, std::optional<std::string>(c.home));
    } else {
      // The user database's entry, which is absolute when there is one.
      EXPECT_TRUE(!env.home || env.home->starts_with("/")) << (c.home ? c.home : "(unset)");
      EXPECT_NE(env.home, std::optional<std::string>(c.home ? c.home : ""));
    }
  }
  if (saved) {
    ::setenv("HOME", keep.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
}  // namespace updater
