#include "shell/services/updater_callback_impl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <type_traits>

#include "shell/services/file_tree.h"
#include "shell/services/testing/helpers.h"
#include "shell/services/testing/loopback_server.h"
#include "shell/services/testing/manual_clock.h"
#include "shell/services/testing/temp_folder.h"
#include "shell/services/testing/tree_snapshot.h"

namespace shell {
namespace {

using testing::modeOf;

namespace fs = std::filesystem;
using testing::LoopbackHttpServer;
using testing::ManualClock;
using testing::RawServer;
using testing::TempFolder;

// The service with its failure lines captured.
struct Captured {
  std::mutex mutex;
  std::vector<std::string> lines;  // guarded by mutex
  std::unique_ptr<UpdaterCallbackImpl> service;

  explicit Captured(UpdaterOptions options = {}) {
    options.out = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
    options.killGrace = std::chrono::milliseconds(300);
    service = std::make_unique<UpdaterCallbackImpl>(std::move(options));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
  UpdaterCallbackImpl* operator->() { return service.get(); }
};

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST(UpdaterDownload, ASuccessfulDownloadReplacesTheFile) {
  LoopbackHttpServer server;
  server.server().Get("/update.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(300'000, 'u'), "application/zip");
  });
  server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/update.zip", 302);
  });
  server.start();
  TempFolder dir;
  const std::string dest = dir.write("update.zip", "old contents");
  Captured updater;
  for (const char* path : {"/update.zip", "/moved"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(updater->download_file(server.url(path), dest));
    EXPECT_EQ(TempFolder::read(dest), std::string(300'000, 'u'));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"update.zip"});
  }
  EXPECT_TRUE(updater.take().empty());
}

// Whatever goes wrong, the destination stays as it was, no temporary file is left, and one
// failure line says why.
TEST(UpdaterDownload, AFailedDownloadLeavesTheDestinationAsItWas) {
  LoopbackHttpServer server;
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found page", "text/html");
  });
  server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(5000, 'b'), "application/zip");
  });
  server.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd", 302);
  });
  server.start();
  RawServer resetting([](int fd, const std::string&) {
    RawServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);  // close sends a reset
  });

  struct Case {
    const char* name;
    std::string url;
    const char* destName;
    std::string expectedLineStart;
  };
  const Case cases[] = {
      {"404", server.url("/missing"), "update.zip", "[updater] download failed: HTTP status 404\n"},
      {"reset mid-body", resetting.url("/reset"), "update.zip", "[updater] download failed: "},
      {"over the cap", server.url("/big"), "update.zip", "[updater] download failed: larger than"},
      {"missing folder", server.url("/big"), "nowhere/update.zip",
       "[updater] download failed: No such file or directory: "},
      {"redirect to file", server.url("/to-file"), "update.zip", "[updater] download failed: "},
      {"not allowed", "http://192.0.2.1/x", "update.zip", "[updater] download failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    dir.write("update.zip", "old contents");
    HttpLimits limits;
    limits.maxDownloadBytes = 1000;
    Captured updater({.http = limits});
    EXPECT_FALSE(updater->download_file(c.url, dir / c.destName));
    const auto lines = updater.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(startsWith(lines[0], c.expectedLineStart)) << lines[0];
    EXPECT_EQ(lines[0].back(), '\n');
    EXPECT_EQ(TempFolder::read(dir / "update.zip"), "old contents");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"update.zip"});
  }

  // An unparsable URL fails without a line.
  TempFolder dir;
  Captured updater;
  EXPECT_FALSE(updater->download_file("not a url", dir / "update.zip"));
  EXPECT_TRUE(updater.take().empty());
}

// The idle rule holds for downloads too: a server that takes the request and never answers
// fails the download once the limit has passed, whatever libcurl's own speed check thinks.
TEST(UpdaterDownload, AServerThatNeverAnswersFailsTheDownloadAtTheIdleLimit) {
  RawServer* self = nullptr;
  RawServer silent([&self](int, const std::string&) { self->waitForStop(60'000); });
  self = &silent;
  TempFolder dir;
  dir.write("update.zip", "old contents");
  ManualClock clock;
  Captured updater({.http = clock.limits(std::chrono::seconds(60))});
  auto done = std::async(std::launch::async, [&] {
    return updater->download_file(silent.url("/never"), dir / "update.zip");
  });
  // The download looks at the clock at least once a second; time moves on until it gives up.
  for (int i = 0; i < 40; ++i) {
    if (done.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready) break;
    clock.advance(std::chrono::seconds(60));
  }
  ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(done.get());
  const auto lines = updater.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(startsWith(lines[0], "[updater] download failed: ")) << lines[0];
  EXPECT_EQ(TempFolder::read(dir / "update.zip"), "old contents");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"update.zip"});
}

TEST(UpdaterFiles, MoveAndCopyReplaceWhatIsAtTheDestination) {
  TempFolder dir;
  Captured updater;
  // A file onto a file, a folder onto a folder, a folder onto a file.
  const std::string file = dir.write("new.txt", "new");
  const std::string oldFile = dir.write("old.txt", "old");
  ASSERT_TRUE(updater->fs_move(file, oldFile));
  EXPECT_EQ(TempFolder::read(oldFile), "new");
  EXPECT_FALSE(fs::exists(file));

  dir.write("src/a.txt", "a");
  dir.write("dst/stale.txt", "stale");
  ASSERT_TRUE(updater->fs_move(dir / "src", dir / "dst"));
  EXPECT_EQ(TempFolder::read(dir / "dst/a.txt"), "a");
  EXPECT_FALSE(fs::exists(dir / "dst/stale.txt"));
  EXPECT_FALSE(fs::exists(dir / "src"));

  ASSERT_TRUE(updater->fs_copy_dir(dir / "dst", dir / "old.txt"));
  EXPECT_EQ(TempFolder::read(dir / "old.txt/a.txt"), "a");
  EXPECT_EQ(TempFolder::read(dir / "dst/a.txt"), "a");

  // Nothing is left beside the destinations.
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dst", "old.txt"}));
  EXPECT_TRUE(updater.take().empty());
}

TEST(UpdaterFiles, ACopiedTreeKeepsLinksAndModes) {
  TempFolder dir;
  Captured updater;
  const std::string app = dir / "App.app";
  dir.write("App.app/Contents/MacOS/Velmorant", "#!/bin/sh\nexit 0\n");
  ::chmod((app + "/Contents/MacOS/Velmorant").c_str(), 0755);
  dir.write("App.app/Contents/Resources/version", "1.2.3");
  ::chmod((app + "/Contents/Resources/version").c_str(), 0640);
  fs::create_symlink("Resources/version", app + "/Contents/current");
  fs::create_symlink("/definitely/not/there", app + "/Contents/dangling");
  dir.write("installed/Contents/old", "old");

  ASSERT_TRUE(updater->fs_copy_dir(app, dir / "installed"));
  const std::string copy = dir / "installed";
  EXPECT_EQ(modeOf(copy + "/Contents/MacOS/Velmorant"), 0755u);
  EXPECT_EQ(modeOf(copy + "/Contents/Resources/version"), 0640u);
  EXPECT_TRUE(fs::is_symlink(copy + "/Contents/current"));
  EXPECT_EQ(fs::read_symlink(copy + "/Contents/current"), "Resources/version");
  EXPECT_EQ(TempFolder::read(copy + "/Contents/current"), "1.2.3");
  EXPECT_EQ(fs::read_symlink(copy + "/Contents/dangling"), "/definitely/not/there");
  EXPECT_FALSE(fs::exists(copy + "/Contents/old"));
}

TEST(UpdaterFiles, AMissingSourceLeavesTheDestinationIntact) {
  TempFolder dir;
  Captured updater;
  dir.write("installed/Contents/keep", "keep");
  EXPECT_FALSE(updater->fs_copy_dir(dir / "missing", dir / "installed"));
  EXPECT_FALSE(updater->fs_move(dir / "missing", dir / "installed"));
  const auto lines = updater.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[updater] copy_dir failed: No such file or directory: " + (dir / "missing") + "\n");
  EXPECT_EQ(lines[1], "[updater] move failed: No such file or directory: " + (dir / "missing") + "\n");
  EXPECT_EQ(TempFolder::read(dir / "installed/Contents/keep"), "keep");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"installed"});
}

// A copy that fails half-way (an unreadable file) leaves the destination as it was.
TEST(UpdaterFiles, ACopyThatFailsHalfWayLeavesTheDestinationIntact) {
  TempFolder dir;
  Captured updater;
  dir.write("src/a", "a");
  ASSERT_EQ(::mkfifo((dir / "src/pipe").c_str(), 0600), 0);  // not copyable
  dir.write("installed/keep", "keep");
  EXPECT_FALSE(updater->fs_copy_dir(dir / "src", dir / "installed"));
  const auto lines = updater.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(startsWith(lines[0], "[updater] copy_dir failed: ")) << lines[0];
  EXPECT_EQ(TempFolder::read(dir / "installed/keep"), "keep");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"installed", "src"}));
}

#ifdef VELMORANT_TEST_OVERRIDES
// A process killed in any phase of a folder copy (as the hand-off may be) leaves the
// destination whole: the old tree until the swap, the new one from it on. A later copy then
// completes over whatever the killed one left beside it.
TEST(UpdaterFiles, ACopyKilledInAnyPhaseLeavesTheDestinationWhole) {
  struct Case {
    const char* point;
    bool newTreeInstalled;
  };
  const Case cases[] = {
      {"copy.after_first_file", false},
      {"copy.before_swap", false},
      {"copy.after_swap", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    TempFolder dir;
    Captured updater;
    dir.write("new/Contents/MacOS/Velmorant", "#!/bin/sh\nexit 0\n");
    ::chmod((dir / "new/Contents/MacOS/Velmorant").c_str(), 0755);
    dir.write("new/Contents/Resources/version", "0.1.0.38");
    dir.write("new/Contents/Resources/a", "a");
    dir.write("new/Contents/Resources/b", "b");
    fs::create_symlink("Resources/version", dir / "new/Contents/current");
    dir.write("installed/Contents/MacOS/Velmorant", "#!/bin/sh\nexit 1\n");
    ::chmod((dir / "installed/Contents/MacOS/Velmorant").c_str(), 0755);
    dir.write("installed/Contents/Resources/version", "0.1.0.37");
    dir.write("installed/Contents/Resources/old", "old");
    const auto release = testing::snapshotTree(dir / "new");
    const auto before = testing::snapshotTree(dir / "installed");
    ASSERT_TRUE(release && before);

    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("VELMORANT_TEST_CRASH_AT", c.point, 1);
      (void)updater->fs_copy_dir(dir / "new", dir / "installed");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(testing::snapshotTree(dir / "installed"), c.newTreeInstalled ? release : before);

    ASSERT_TRUE(updater->fs_copy_dir(dir / "new", dir / "installed"));
    EXPECT_EQ(testing::snapshotTree(dir / "installed"), release);
  }
}
#endif

TEST(UpdaterFiles, DestructivePathsAreRefused) {
  const std::vector<std::string> homes = {"/home/user"};
  struct Case {
    const char* path;
    bool refused;
  };
  const Case cases[] = {
      {"", true},           {"relative/app", true},     {"./app", true},
      {"/", true},          {"//", true},               {"/home", true},
      {"/home/", true},     {"/home/user", true},       {"/home/user/", true},
      {"//home//user", true}, {"/home/./user", true},   {"/home/user/../x", true},
      {"/home/user/..", true}, {"/tmp/x/../y", true},
      {"/home/user/x", false}, {"/home/users", false},  {"/home/other", false},
      {"/tmp/x", false},    {"/home/user/.config/velmorant", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRefusedPath(c.path, homes), c.refused) << c.path;
  }

  TempFolder home(true);
  Captured updater;
  const std::string homePath = home / "home";
  EXPECT_FALSE(updater->fs_remove(homePath));
  EXPECT_FALSE(updater->fs_remove(home.path()));  // above the home folder
  EXPECT_FALSE(updater->fs_remove("relative"));
  EXPECT_TRUE(updater.take().empty());  // removal prints nothing
  EXPECT_TRUE(fs::exists(homePath));
  EXPECT_FALSE(updater->fs_move(home.write("home/x", "x"), homePath));
  EXPECT_FALSE(updater->fs_copy_dir(homePath + "/x", home.path()));
  const auto lines = updater.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[updater] move failed: refused path: " + homePath + "\n");
  EXPECT_EQ(lines[1], "[updater] copy_dir failed: refused path: " + home.path() + "\n");
}

// Runs `work` on a thread of its own that has taken the user nobody's uid (credentials are
// per thread in the kernel; the raw system call changes the calling thread's alone), so
// permissions apply to it as to an ordinary user, where root may write any folder. Nothing
// when that uid cannot be taken (not root, or no such user).
template <class Work>
std::optional<std::invoke_result_t<Work&>> asNobody(Work work) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr || nobody->pw_uid == 0) return std::nullopt;
  const uid_t uid = nobody->pw_uid;
  return std::async(std::launch::async,
                    [&]() -> std::optional<std::invoke_result_t<Work&>> {
                      if (::syscall(SYS_setresuid, uid, uid, -1) != 0) return std::nullopt;
                      return work();
                    })
      .get();
}

// can_replace answers whether fs_copy_dir onto that bundle could make its copy and swap it in
// the folder that holds it, by whoever asks: the folder must take a new entry and a rename, and
// in a sticky folder (mode 1777) only the owner of the folder or of the bundle may rename the
// bundle. Each answer is then held against the copy itself, made by the same user.
TEST(UpdaterFiles, CanReplaceAsksWhetherTheBundlesFolderMayBeWritten) {
  TempFolder dir;
  ::chmod(dir.path().c_str(), 0755);
  dir.write("source/App.app/Contents/x", "new");
  dir.write("open/App.app/Contents/x", "x");
  dir.write("closed/App.app/Contents/x", "x");
  dir.write("sticky/App.app/Contents/x", "x");
  dir.write("sticky/Theirs.app/Contents/x", "x");
  ::chmod((dir / "open").c_str(), 0777);
  ::chmod((dir / "closed").c_str(), 0755);
  ::chmod((dir / "sticky").c_str(), 01777);
  // The other user's own bundle in the sticky folder; only root can give it away.
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody != nullptr) (void)::chown((dir / "sticky/Theirs.app").c_str(), nobody->pw_uid, -1);
  Captured updater;
  struct Case {
    std::string bundle;
    bool byOwner;  // asked by the folders' owner (this test's user)
    bool byOther;  // asked by another user
  };
  const Case cases[] = {
      {dir / "open/App.app", true, true},
      {dir / "open/App.app/", true, true},
      {dir / "open/Missing.app", true, true},  // a copy makes it
      {dir / "closed/App.app", true, false},
      {dir / "sticky/App.app", true, false},  // the folder may be written, the bundle not renamed
      {dir / "sticky/Theirs.app", true, true},
      {dir / "sticky/Missing.app", true, true},
      {dir / "missing/App.app", false, false},
      {dir / "open/App.app/Contents/x/App.app", false, false},  // under a file
      {"/", false, false},
      {"relative/App.app", false, false},
  };
  const auto folders = [&] {
    std::vector<std::vector<std::string>> names;
    for (const char* folder : {"open", "closed", "sticky"}) names.push_back(namesIn(dir / folder));
    return names;
  };
  const auto before = folders();
  bool otherAsked = false;
  for (const Case& c : cases) {
    EXPECT_EQ(updater->can_replace(c.bundle), c.byOwner) << c.bundle;
    const auto byOther = asNobody([&] { return updater->can_replace(c.bundle); });
    if (byOther) {
      otherAsked = true;
      EXPECT_EQ(*byOther, c.byOther) << c.bundle;
    }
  }
  EXPECT_TRUE(updater.take().empty());  // asking prints nothing
  EXPECT_EQ(folders(), before);         // and leaves nothing behind

  for (const Case& c : cases) {
    const std::string source = dir / "source/App.app";
    const auto byOther = asNobody([&] { return updater->fs_copy_dir(source, c.bundle); });
    if (byOther) {
      EXPECT_EQ(*byOther, c.byOther) << "copied by another user onto " << c.bundle;
    }
    EXPECT_EQ(updater->fs_copy_dir(source, c.bundle), c.byOwner) << "copied onto " << c.bundle;
  }
  if (!otherAsked) {
    GTEST_SKIP() << "another user's half not checked: it needs root and the user nobody, to ask "
                    "as a user who owns neither the folders nor the bundles";
  }
}

// Starts that ask at once each get their own answer: no ask's trial entry meets another's.
TEST(UpdaterFiles, CanReplaceAnswersAsksMadeAtOnce) {
  TempFolder dir;
  dir.write("Applications/App.app/Contents/x", "x");
  Captured updater;
  std::vector<std::future<int>> asks;
  for (int i = 0; i < 8; ++i) {
    asks.push_back(std::async(std::launch::async, [&] {
      int yes = 0;
      for (int n = 0; n < 50; ++n) yes += updater->can_replace(dir / "Applications/App.app") ? 1 : 0;
      return yes;
    }));
  }
  for (auto& ask : asks) EXPECT_EQ(ask.get(), 50);
  EXPECT_EQ(namesIn(dir / "Applications"), std::vector<std::string>{"App.app"});
}

// How a file system answers renames: flagged ones (RENAME_NOREPLACE, RENAME_EXCHANGE) and plain
// ones each with the system's answer (0) or an errno. NFS and many FUSE file systems answer every
// flag with EINVAL, older kernels ENOSYS; a security module or a folder's rules refuse.
struct RenameAnswers {
  int flagged = 0;
  int plain = 0;
};

RenameCall renamesAnswering(RenameAnswers answers) {
  return [answers](const std::string& from, const std::string& to, unsigned flags) {
    const int answer = flags != 0 ? answers.flagged : answers.plain;
    if (answer == 0) return systemRename(from, to, flags);
    errno = answer;
    return -1;
  };
}

// can_replace answers what the copy's swap then does on the same file system: where rename
// flags are not supported, the swap falls back to plain renames, and so does the trial; where
// renames are refused, both say no. Asking leaves nothing behind.
TEST(UpdaterFiles, CanReplaceAgreesWithTheSwapWhateverRenamesAnswer) {
  struct Case {
    const char* name;
    RenameAnswers answers;
    bool replaces;
  };
  const Case cases[] = {
      {"flags supported", {0, 0}, true},
      {"flags answered EINVAL (NFS, FUSE)", {EINVAL, 0}, true},
      {"flags answered ENOSYS", {ENOSYS, 0}, true},
      {"flagged renames refused: EACCES", {EACCES, 0}, false},
      {"flagged renames refused: EPERM", {EPERM, 0}, false},
      {"flagged renames refused: EXDEV", {EXDEV, 0}, false},
      {"no flags, and renames refused", {EINVAL, EACCES}, false},
      {"no flags, and renames refused: EPERM", {ENOSYS, EPERM}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    dir.write("staged/App.app/Contents/x", "new");
    dir.write("Applications/App.app/Contents/x", "old");
    UpdaterOptions options;
    options.rename = renamesAnswering(c.answers);
    Captured updater(std::move(options));
    const std::string bundle = dir / "Applications/App.app";

    EXPECT_EQ(updater->can_replace(bundle), c.replaces);
    EXPECT_EQ(namesIn(dir / "Applications"), std::vector<std::string>{"App.app"});
    EXPECT_TRUE(updater.take().empty());

    EXPECT_EQ(updater->fs_copy_dir(dir / "staged/App.app", bundle), c.replaces);
    std::ifstream copied(bundle + "/Contents/x");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), c.replaces ? "new" : "old");
  }
}

// Sets an inode flag (FS_APPEND_FL, FS_IMMUTABLE_FL) on a folder for the life of the guard,
// as chattr does; active() is false where the file system or the user may not (it needs
// CAP_LINUX_IMMUTABLE and a file system that keeps the flags).
class FolderFlag {
 public:
  FolderFlag(const std::string& folder, int flag)
      : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &m_saved) != 0) return;
    int flags = m_saved | flag;
    m_active = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~FolderFlag() {
    if (m_active) (void)::ioctl(m_fd, FS_IOC_SETFLAGS, &m_saved);
    if (m_fd >= 0) ::close(m_fd);
  }
  FolderFlag(const FolderFlag&) = delete;
  FolderFlag& operator=(const FolderFlag&) = delete;
  bool active() const { return m_active; }

 private:
  int m_fd;
  int m_saved = 0;
  bool m_active = false;
};

// In an append-only folder (chattr +a) a new entry can be made but never renamed or removed
// again; an immutable one (chattr +i) takes nothing. The bundle there cannot be replaced, and
// asking so leaves no trial entry behind, however often it is asked.
TEST(UpdaterFiles, CanReplaceLeavesNothingInAnAppendOnlyOrImmutableFolder) {
  struct Case {
    const char* name;
    int flag;
  };
  const Case cases[] = {{"append-only", FS_APPEND_FL}, {"immutable", FS_IMMUTABLE_FL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    dir.write("staged/App.app/Contents/x", "new");
    dir.write("Applications/App.app/Contents/x", "old");
    const std::string bundle = dir / "Applications/App.app";
    Captured updater;
    FolderFlag flag(dir / "Applications", c.flag);
    if (!flag.active()) {
      GTEST_SKIP() << "needs a file system with inode flags and CAP_LINUX_IMMUTABLE (root)";
    }
    for (int ask = 0; ask < 3; ++ask) EXPECT_FALSE(updater->can_replace(bundle));
    EXPECT_EQ(namesIn(dir / "Applications"), std::vector<std::string>{"App.app"});
    EXPECT_FALSE(updater->fs_copy_dir(dir / "staged/App.app", bundle));
  }
}

// A copy that cannot write the destination's folder names that folder, not the source.
TEST(UpdaterFiles, ACopyThatCannotWriteNamesTheDestination) {
  TempFolder dir;
  ::chmod(dir.path().c_str(), 0755);
  dir.write("staged/App.app/Contents/x", "x");
  dir.write("closed/App.app/Contents/x", "old");
  ::chmod((dir / "closed").c_str(), 0755);
  Captured updater;
  const auto copied = asNobody(
      [&] { return updater->fs_copy_dir(dir / "staged/App.app", dir / "closed/App.app"); });
  if (!copied) {
    GTEST_SKIP() << "needs root and the user nobody, to copy as a user who may not write";
  }
  EXPECT_FALSE(*copied);
  const auto lines = updater.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(startsWith(lines[0], "[updater] copy_dir failed: Permission denied: " +
                                       (dir / "closed/.App.app.copying-")))
      << lines[0];
  EXPECT_EQ(TempFolder::read(dir / "closed/App.app/Contents/x"), "old");
}

TEST(UpdaterFiles, RemovalIsQuietAndSucceedsWhenNothingIsLeft) {
  TempFolder dir;
  Captured updater;
  dir.write("tree/a/b/c.txt", "c");
  fs::create_symlink(dir.path(), dir / "tree/link-out");
  ::chmod((dir / "tree/a").c_str(), 0500);
  EXPECT_TRUE(updater->fs_remove(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_TRUE(fs::exists(dir.path()));  // the link was removed, not followed
  EXPECT_TRUE(updater->fs_remove(dir / "never-there"));
  EXPECT_TRUE(updater.take().empty());
}

TEST(UpdaterProcesses, RunAndWaitGivesTheStatusOrMinusOne) {
  TempFolder dir;
  const std::string notExecutable = dir.write("plain.txt", "echo");
  Captured updater;
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    std::uint32_t timeoutMs;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"exit 3", "/bin/sh", {"-c", "exit 3"}, 10'000, 3},
      {"true", "/bin/true", {}, 10'000, 0},
      {"killed by SIGSEGV", "/bin/sh", {"-c", "kill -SEGV $$"}, 10'000, 11},
      {"time-out 0", "/bin/sleep", {"30"}, 0, -1},
      {"not executable", notExecutable, {}, 10'000, -1},
      {"missing", dir / "missing", {}, 10'000, -1},
      {"relative", "bin/true", {}, 10'000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updater->spawn_and_wait(c.path, c.args, c.timeoutMs), c.expected);
  }
  EXPECT_TRUE(updater.take().empty());
}

// A child that outlives its deadline is terminated, killed if it ignores that, and reaped:
// nothing of it is left, not even a zombie.
TEST(UpdaterProcesses, AChildPastItsDeadlineIsEndedAndReaped) {
  TempFolder dir;
  Captured updater;
  for (const char* script : {"echo $$ > \"$0\"; exec /bin/sleep 30",
                             "trap '' TERM; echo $$ > \"$0\"; /bin/sleep 30; /bin/sleep 30"}) {
    SCOPED_TRACE(script);
    const std::string pidFile = dir / "pid";
    fs::remove(pidFile);
    EXPECT_EQ(updater->spawn_and_wait("/bin/sh", {"-c", script, pidFile}, 500), -1);
    const std::string text = TempFolder::read(pidFile);
    ASSERT_FALSE(text.empty());
    const pid_t pid = std::stoi(text);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST(UpdaterProcesses, ADetachedChildRunsAndAMissingOneIsReported) {
  TempFolder dir;
  Captured updater;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(updater->spawn_detached("/bin/sh", {"-c", "echo started > \"$0\"", fifo}));
  pollfd p{reader, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);
  char buffer[16] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer - 1), 8);
  EXPECT_STREQ(buffer, "started\n");
  ::close(reader);

  EXPECT_FALSE(updater->spawn_detached(dir / "missing", {}));
  EXPECT_FALSE(updater->spawn_detached("relative/tool", {}));
  const auto lines = updater.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[updater] spawn_detached failed: No such file or directory: " +
                          (dir / "missing") + "\n");
  EXPECT_TRUE(startsWith(lines[1], "[updater] spawn_detached failed: ")) << lines[1];
}

// A child process that lives until the test closes `release`, its pipe's writing end.
struct LiveChild {
  pid_t pid = -1;
  int release = -1;
};

LiveChild startLiveChild() {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[1]);
    char byte;
    (void)!::read(pipeFds[0], &byte, 1);  // until the test closes its end
    ::_exit(0);
  }
  ::close(pipeFds[0]);
  return {pid, pipeFds[1]};
}

TEST(UpdaterProcesses, WaitingForAProcessReturnsWhenItIsGone) {
  Captured updater;
  for (std::uint32_t pid : {0u, 1u << 31, UINT32_MAX, static_cast<std::uint32_t>(::getpid())}) {
    EXPECT_FALSE(updater->wait_for_pid_exit(pid)) << pid;
  }

  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  EXPECT_TRUE(updater->wait_for_pid_exit(static_cast<std::uint32_t>(dead)));

  const LiveChild live = startLiveChild();
  ASSERT_GT(live.pid, 0);
  auto waited = std::async(std::launch::async, [&] {
    return updater->wait_for_pid_exit(static_cast<std::uint32_t>(live.pid));
  });
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ::close(live.release);
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(waited.get());
  ::waitpid(live.pid, nullptr, 0);
}

// A process that we may not signal counts as gone at once, as a test with signal 0 says: its
// pid may be a reused one of another user's, and waiting on it would hold up the hand-off for
// as long as that process lives. Root may signal any process, so the waiting thread takes
// nobody's real and effective uid, which drops its capabilities (credentials are per thread in
// the kernel; the raw system call changes this thread's alone), and the process stays root's.
TEST(UpdaterProcesses, AProcessWeMayNotSignalCountsAsGone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to wait as another user than the process's";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "needs the user nobody";
  const uid_t waiterUid = nobody->pw_uid;

  const LiveChild live = startLiveChild();
  ASSERT_GT(live.pid, 0);
  Captured updater;
  auto waited = std::async(std::launch::async, [&] {
    if (::syscall(SYS_setresuid, waiterUid, waiterUid, -1) != 0) return -1;
    const bool mayNotSignal = ::kill(live.pid, 0) == -1 && errno == EPERM;
    if (!mayNotSignal) return -2;
    return updater->wait_for_pid_exit(static_cast<std::uint32_t>(live.pid)) ? 1 : 0;
  });
  const bool returned = waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ::close(live.release);  // ends the process, and so a wait that did not return
  EXPECT_TRUE(returned) << "the wait went on while the process lived";
  EXPECT_EQ(waited.get(), 1) << "-1: no uid change, -2: the process may be signalled";
  ::waitpid(live.pid, nullptr, 0);
}

}  // namespace
}  // namespace shell
