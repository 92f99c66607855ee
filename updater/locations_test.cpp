#include "updater/locations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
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
  struct Case {
    std::string bundle, executable;
  };
  const Case cases[] = {
      {"/Applications/Other.app", "/Applications/Other.app/Contents/MacOS/Other"},
      // Trailing slashes: the stem of the last real component.
      {"/Applications/Other.app/", "/Applications/Other.app/Contents/MacOS/Other"},
      {"/x/B.app//", "/x/B.app//Contents/MacOS/B"},
      {"/x/..", "/x/../Contents/MacOS/Velmorant"},
      {"/", "/Contents/MacOS/Velmorant"},
      {"/x/\xff.app", "/x/\xff.app/Contents/MacOS/Velmorant"},
  };
  for (const Case& c : cases) EXPECT_EQ(bundle_executable(c.bundle), c.executable) << c.bundle;
}

// The data folder is $XDG_DATA_HOME, else ~/.local/share; the cache folder $XDG_CACHE_HOME,
// else ~/.cache; without either, the temporary folder. Below them the names stay.
TEST(Locations, UpdateFoldersUnderTheDataAndCacheFolders) {
  struct Case {
    std::optional<std::string> home, data_home, cache_home;
    std::string staged, archive;
  };
  const std::string id = "/com.kestrune.velmorant.app.staging";
  const Case cases[] = {
      {"/home/a", std::nullopt, std::nullopt,
       "/home/a/.local/share" + id + "/staged/Velmorant.app",
       "/home/a/.cache" + id + "/updates/0.1.0.38/Velmorant.app.zip"},
      {"/home/a", "/xdg/data", "/xdg/cache", "/xdg/data" + id + "/staged/Velmorant.app",
       "/xdg/cache" + id + "/updates/0.1.0.38/Velmorant.app.zip"},
      {"/home/a", "/xdg/data", std::nullopt, "/xdg/data" + id + "/staged/Velmorant.app",
       "/home/a/.cache" + id + "/updates/0.1.0.38/Velmorant.app.zip"},
      {std::nullopt, std::nullopt, "/xdg/cache", "/tmp" + id + "/staged/Velmorant.app",
       "/xdg/cache" + id + "/updates/0.1.0.38/Velmorant.app.zip"},
      {std::nullopt, std::nullopt, std::nullopt, "/tmp" + id + "/staged/Velmorant.app",
       "/tmp" + id + "/updates/0.1.0.38/Velmorant.app.zip"},
      // Bytes that are not UTF-8 stay as they are.
      {std::string("/home/\xff"), std::nullopt, std::nullopt,
       std::string("/home/\xff/.local/share") + id + "/staged/Velmorant.app",
       std::string("/home/\xff/.cache") + id + "/updates/0.1.0.38/Velmorant.app.zip"},
  };
  for (const Case& c : cases) {
    Environment env = env_with(std::nullopt, c.home);
    env.data_home = c.data_home;
    env.cache_home = c.cache_home;
    EXPECT_EQ(staged_bundle_path(env), c.staged);
    EXPECT_EQ(download_path(env, "0.1.0.38"), c.archive);
  }
}

// Scoped values of environment variables, put back when it goes.
class ScopedVariables {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Locations, DataAndCacheHomesFromTheEnvironmentWhenAbsolute) {
  struct Case {
    const char* value;  // null: unset
    std::optional<std::string> taken;
  };
  const Case cases[] = {{"/xdg/dir", "/xdg/dir"}, {"", std::nullopt},
                        {"relative/dir", std::nullopt}, {nullptr, std::nullopt}};
  for (const Case& c : cases) {
    ScopedVariables vars;
    vars.set("XDG_DATA_HOME", c.value);
    vars.set("XDG_CACHE_HOME", c.value);
    const Environment env = Environment::from_process();
    EXPECT_EQ(env.data_home, c.taken) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(env.cache_home, c.taken) << (c.value ? c.value : "(unset)");
  }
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
