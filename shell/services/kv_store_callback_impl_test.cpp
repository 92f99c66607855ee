#include "shell/services/kv_store_callback_impl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "core/capabilities/inline_capabilities.h"
#include "lib/async/block_on.h"
#include "shell/services/testing/helpers.h"
#include "shell/services/testing/temp_folder.h"
#include "shell/shell_log.h"

namespace shell {
namespace {

using testing::bytes;
using testing::modeOf;
using testing::NoPermissionOverride;
using testing::TempFolder;

std::optional<core::Bytes> get(KvStoreCallbackImpl& kv, const std::string& key) {
  std::optional<core::Bytes> value;
  EXPECT_TRUE(kv.kv_get(key, value));
  return value;
}

TEST(KvStore, ValuesRoundTripAndAnEmptyValueIsNotAnAbsentOne) {
  TempFolder home(true);
  KvStoreCallbackImpl kv;
  EXPECT_EQ(get(kv, "k"), std::nullopt);
  ASSERT_TRUE(kv.kv_set("k", {}));
  EXPECT_EQ(get(kv, "k"), core::Bytes{});
  ASSERT_TRUE(kv.kv_delete("k"));
  EXPECT_EQ(get(kv, "k"), std::nullopt);
  EXPECT_TRUE(kv.kv_delete("k"));  // deleting an absent key is no error

  const core::Bytes binary = {0, 1, 0, 255, 0};
  const std::vector<std::pair<std::string, core::Bytes>> values = {
      {"a/b", binary}, {"a//b", bytes("two slashes")}, {"note_state:x", bytes("note")},
      {"", bytes("empty key")}, {"k'); DROP TABLE kv; --", bytes("quoted")}};
  for (const auto& [key, value] : values) ASSERT_TRUE(kv.kv_set(key, value)) << key;
  ASSERT_TRUE(kv.kv_set("a/b", binary));  // replacing keeps one value
  for (const auto& [key, value] : values) EXPECT_EQ(get(kv, key), value) << key;

  // Under the default location, and there again when opened anew.
  EXPECT_TRUE(std::filesystem::exists(home / "home/.config/velmorant/defaults.sqlite3"));
  KvStoreCallbackImpl again;
  for (const auto& [key, value] : values) EXPECT_EQ(get(again, key), value) << key;
}

TEST(KvStore, TheDefaultLocationFollowsTheEnvironment) {
  TempFolder home(true);
  EXPECT_EQ(defaultKvStorePath(), home / "home/.config/velmorant/defaults.sqlite3");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  EXPECT_EQ(defaultKvStorePath(), home / "home/.config/velmorant/defaults.sqlite3");
  ::setenv("XDG_CONFIG_HOME", (home / "xdg").c_str(), 1);
  EXPECT_EQ(defaultKvStorePath(), home / "xdg/velmorant/defaults.sqlite3");
}

TEST(KvStore, TheFolderAndFileAreOwnerOnlyAndWiderModesAreTightened) {
  TempFolder home(true);
  const mode_t old = ::umask(022);
  {
    KvStoreCallbackImpl kv;
    ASSERT_TRUE(kv.kv_set("k", bytes("v")));
  }
  ::umask(old);
  const std::string dir = home / "home/.config/velmorant";
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir + "/defaults.sqlite3"), 0600u);

  ::chmod(dir.c_str(), 0755);
  ::chmod((dir + "/defaults.sqlite3").c_str(), 0644);
  KvStoreCallbackImpl kv;
  EXPECT_EQ(get(kv, "k"), bytes("v"));
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir + "/defaults.sqlite3"), 0600u);
  for (const char* companion : {"-wal", "-shm"}) {
    const std::string path = dir + "/defaults.sqlite3" + companion;
    if (std::filesystem::exists(path)) {
      EXPECT_EQ(modeOf(path), 0600u) << companion;
    }
  }
}

// A linked file is refused; a linked folder (a dotfile manager's) is followed, and the store
// is the one in the folder it points to.
TEST(KvStore, ALinkedFileIsRefusedAndALinkedFolderFollowed) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "real");
  {
    KvStoreCallbackImpl real({dir / "real/defaults.sqlite3"});
    ASSERT_TRUE(real.kv_set("k", bytes("v")));
  }
  std::filesystem::create_directory_symlink(dir / "real", dir / "linked-folder");
  std::filesystem::create_directories(dir / "f");
  std::filesystem::create_symlink(dir / "real/defaults.sqlite3", dir / "f/defaults.sqlite3");
  {
    KvStoreCallbackImpl kv({dir / "f/defaults.sqlite3"});
    std::optional<core::Bytes> value;
    EXPECT_FALSE(kv.kv_get("k", value));
    EXPECT_EQ(value, std::nullopt);
    EXPECT_FALSE(kv.kv_set("k", bytes("w")));
    EXPECT_FALSE(kv.kv_delete("k"));
  }
  {
    KvStoreCallbackImpl linked({dir / "linked-folder/defaults.sqlite3"});
    EXPECT_EQ(get(linked, "k"), bytes("v"));
    ASSERT_TRUE(linked.kv_set("k", bytes("w")));
  }
  KvStoreCallbackImpl real({dir / "real/defaults.sqlite3"});
  EXPECT_EQ(get(real, "k"), bytes("w"));
}

// A store that cannot be opened says why in one log line (once, however many calls fail):
// which of missing, not a folder, another account's, read-only or a link its folder is, or
// that its path is longer than SQLite opens. No key or value is in the line.
TEST(KvStore, AStoreThatCannotBeOpenedSaysWhy) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "read-only");
  ::chmod((dir / "read-only").c_str(), 0500);
  dir.write("a-file", "x");
  std::filesystem::create_directories(dir / "theirs");
  const bool root = ::geteuid() == 0;
  if (root) {
    EXPECT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  }
  std::filesystem::create_directory_symlink(dir / "read-only", dir / "link");
  std::string deep = dir.path();
  while (deep.size() < 500) deep += "/" + std::string(60, 'd');
  struct Case {
    std::string folder;
    std::string reason;
    bool needsRoot;
  };
  const Case cases[] = {
      {dir / "a-file/velmorant",
       dir / "a-file/velmorant: missing, and it cannot be made: Not a directory", false},
      {dir / "a-file", dir / "a-file: not a folder", false},
      {dir / "theirs", dir / "theirs: another account's folder (owner uid 65534)", true},
      {dir / "read-only", dir / "read-only: read-only (mode 0500)", false},
      {dir / "link",
       dir / "link: a link to " + (dir / "read-only") + ", which is read-only (mode 0500)", false},
      {deep, "bytes long; the store opens at most", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.needsRoot && !root) {
      std::cout << "row skipped: only root can give a folder to another account\n";
      continue;
    }
    std::vector<std::string> lines;
    auto previous = setShellLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
    {
      KvStoreCallbackImpl kv({c.folder + "/defaults.sqlite3"});
      std::optional<core::Bytes> value;
      EXPECT_FALSE(kv.kv_get("secret-key", value));
      EXPECT_FALSE(kv.kv_set("secret-key", bytes("secret-value")));
    }
    setShellLogSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("key-value store cannot be opened: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
  }
}

// synchronous=FULL: a set is on disk before it returns, even when the process ends at once.
TEST(KvStore, AValueSetJustBeforeExitIsThereAtTheNextOpen) {
  TempFolder dir;
  const std::string path = dir / "defaults.sqlite3";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KvStoreCallbackImpl kv({path});
    ::_exit(kv.kv_set("session", bytes("kept")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  KvStoreCallbackImpl kv({path});
  EXPECT_EQ(get(kv, "session"), bytes("kept"));
}

TEST(KvStore, ConcurrentSetsNeverTearAValue) {
  TempFolder dir;
  KvStoreCallbackImpl kv({dir / "defaults.sqlite3"});
  constexpr int kThreads = 8;
  constexpr int kSets = 200;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const core::Bytes value(512, static_cast<std::uint8_t>(t));
      for (int i = 0; i < kSets; ++i) {
        if (!kv.kv_set("shared", value)) ++failures;
        std::optional<core::Bytes> seen;
        if (!kv.kv_get("shared", seen) || !seen || seen->size() != 512 ||
            std::count(seen->begin(), seen->end(), (*seen)[0]) != 512) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(KvStore, AFailedSetKeepsTheOldValueAndReachesTheCoreAsAnError) {
  TempFolder dir;
  const std::string folder = dir / "store";
  const std::string path = folder + "/defaults.sqlite3";
  {
    KvStoreCallbackImpl kv({path});
    ASSERT_TRUE(kv.kv_set("auth_session", bytes("old")));
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  {
    NoPermissionOverride restricted;
    auto kv = std::make_shared<KvStoreCallbackImpl>(KvStoreOptions{path});
    core::FfiKvStoreCapability capability(kv);
    auto set = async::block_on(capability.set("auth_session", bytes("new")));
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error(), core::CapabilityError{"kv set failed"});
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  KvStoreCallbackImpl kv({path});
  EXPECT_EQ(get(kv, "auth_session"), bytes("old"));
}

TEST(KvStore, AnUnreadableFileIsKeptAsideAndAFreshStoreIsMade) {
  TempFolder dir;
  const std::string path = dir / "defaults.sqlite3";
  const std::string garbage(8192, '\x5a');
  dir.write("defaults.sqlite3", garbage);
  ::chmod(path.c_str(), 0600);
  std::vector<std::string> lines;
  auto previous = setShellLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
  {
    KvStoreCallbackImpl kv({path});
    ASSERT_TRUE(kv.kv_set("note_state:secret-session", bytes("v")));
    EXPECT_EQ(get(kv, "note_state:secret-session"), bytes("v"));
  }
  setShellLogSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("secret-session"), std::string::npos);
  EXPECT_NE(lines[0].find("unreadable"), std::string::npos);
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("defaults.sqlite3.unreadable-", 0) == 0 && name.find("-wal") == std::string::npos) {
      ++aside;
      EXPECT_EQ(TempFolder::read(entry.path().string()), garbage);
      EXPECT_EQ(modeOf(entry.path().string()), 0600u);
    }
  }
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace shell
