// The instance claim in one process: each claim opens the lock file anew, so two claims here
// contend for the flock as two processes do.
#include "shell/services/instance_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "shell/services/testing/helpers.h"
#include "shell/services/testing/temp_folder.h"
#include "shell/services/testing/unwritable_lock_files.h"

namespace shell {
namespace {

using testing::modeOf;
using testing::NoPermissionOverride;
using testing::TempFolder;

constexpr std::chrono::milliseconds kNoWait{0};
// For a claim that must reach a first copy that is already listening: the first try does.
constexpr std::chrono::milliseconds kReach{5000};

// Leaves a socket file at `path` that nothing listens on, as a copy killed while running does.
void leaveDeadSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// A first claim, a second one that reaches it, and a third after the first has gone, in a
// short folder, one whose socket path does not fit an AF_UNIX address, and one where a dead
// socket was left behind.
TEST(InstanceClaim, TheSecondReachesTheFirstAndTheNextAfterItIsFirstAgain) {
  enum class Setup { plain, longPath, deadSocket };
  struct Case {
    const char* name;
    Setup setup;
  };
  const Case cases[] = {
      {"a fresh folder", Setup::plain},
      {"a folder path longer than a socket address holds", Setup::longPath},
      {"a socket left by a killed copy", Setup::deadSocket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    std::string folder = temp / "config/velmorant";
    if (c.setup == Setup::longPath) {
      folder = temp / (std::string(60, 'a') + "/" + std::string(60, 'b') + "/velmorant");
      ASSERT_GT(folder.size(), sizeof(sockaddr_un::sun_path));
    }
    if (c.setup == Setup::deadSocket) {
      std::filesystem::create_directories(folder);
      leaveDeadSocket(folder + "/instance.socket");
    }

    auto first = std::make_unique<InstanceClaim>(InstanceClaim::claim(folder, kNoWait));
    ASSERT_EQ(first->role(), InstanceRole::first) << first->detail();
    ASSERT_GE(first->socket(), 0) << first->detail();
    EXPECT_EQ(readActivations(first->socket()), 0);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/instance.lock"), 0600u);
    EXPECT_EQ(modeOf(folder + "/instance.socket"), 0600u);

    for (int start = 1; start <= 2; ++start) {
      const InstanceClaim second = InstanceClaim::claim(folder, kReach);
      EXPECT_EQ(second.role(), InstanceRole::second) << second.detail();
      EXPECT_EQ(second.socket(), -1);
    }
    EXPECT_EQ(readActivations(first->socket()), 2);
    EXPECT_EQ(readActivations(first->socket()), 0);

    first.reset();
    const InstanceClaim next = InstanceClaim::claim(folder, kNoWait);
    EXPECT_EQ(next.role(), InstanceRole::first) << next.detail();
    EXPECT_GE(next.socket(), 0);
  }
}

// A held lock whose holder has no socket: the start does not run beside it, and says why.
TEST(InstanceClaim, AHolderThatDoesNotListenIsUnreachable) {
  TempFolder temp;
  const std::string folder = temp / "velmorant";
  std::filesystem::create_directories(folder);
  const int held = ::open((folder + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  const InstanceClaim claim = InstanceClaim::claim(folder, kNoWait);
  EXPECT_EQ(claim.role(), InstanceRole::unreachable);
  EXPECT_NE(claim.detail().find("instance.socket"), std::string::npos) << claim.detail();
  ::close(held);
}

// Only the activation message counts; anything else sent to the socket is read and dropped.
TEST(InstanceClaim, OnlyTheActivationMessageCounts) {
  TempFolder temp;
  const InstanceClaim first = InstanceClaim::claim(temp / "velmorant", kNoWait);
  ASSERT_EQ(first.role(), InstanceRole::first);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = temp / "velmorant/instance.socket";
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (const std::string& message : {std::string("activat"), std::string("activate!"),
                                     std::string(200, 'x'), std::string(kActivationMessage)}) {
    ASSERT_EQ(::sendto(fd, message.data(), message.size(), 0,
                       reinterpret_cast<const sockaddr*>(&addr), sizeof addr),
              static_cast<ssize_t>(message.size()));
  }
  ::close(fd);
  EXPECT_EQ(readActivations(first.socket()), 1);
}

// A folder that is a link is followed to a folder of this user's and claimed there, as is a
// read-only folder whose lock file is there (without a socket: none can be bound in it); a
// configuration path that is not a folder takes no lock, and the start is refused rather than
// run beside a copy it cannot see; without a home folder nothing is stored, and the start runs
// alone.
TEST(InstanceClaim, ALinkedFolderIsClaimedAndNoStartRunsUnguardedBesideAStore) {
  TempFolder temp;
  std::filesystem::create_directories(temp / "real");
  std::filesystem::create_directory_symlink(temp / "real", temp / "link");
  temp.write("odd", "not a folder");
  std::filesystem::create_directories(temp / "read-only");
  temp.write("read-only/instance.lock", "");
  ::chmod((temp / "read-only").c_str(), 0500);
  struct Case {
    std::string folder;
    InstanceRole role;
    bool socket;
    const char* detail;  // a part of detail(), or empty
  };
  const Case cases[] = {
      {temp / "link", InstanceRole::first, true, ""},
      {temp / "read-only", InstanceRole::first, false, "Permission denied"},
      {temp / "odd", InstanceRole::refused, false, "not a folder"},
      {std::string(), InstanceRole::unguarded, false, "no home folder"},
  };
  NoPermissionOverride restricted;  // as root, too, the read-only folder cannot be written
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    InstanceClaim claim = InstanceClaim::claim(c.folder, kNoWait);
    EXPECT_EQ(claim.role(), c.role) << claim.detail();
    EXPECT_NE(claim.detail().find(c.detail), std::string::npos) << claim.detail();
    EXPECT_EQ(claim.socket() >= 0, c.socket) << claim.detail();
  }
  EXPECT_TRUE(std::filesystem::exists(temp / "real/instance.lock"));
}

// A lock file this user may only read (made read-only, or another account's) is locked on a
// read-only descriptor: the next claim is a second one, and names this process as the holder.
TEST(InstanceClaim, ALockFileItCannotWriteIsLockedAllTheSame) {
  for (const testing::UnwritableLockFile& c : testing::kUnwritableLockFiles) {
    SCOPED_TRACE(c.name);
    if (!testing::canMake(c)) continue;
    TempFolder temp;
    const std::string folder = temp / "velmorant";
    std::filesystem::create_directories(folder);
    const std::string lock = folder + "/instance.lock";
    temp.write("velmorant/instance.lock", "");
    ::chmod(lock.c_str(), 0600);
    ASSERT_TRUE(c.make(lock));
    NoPermissionOverride restricted;  // as root, too, the file cannot be opened for writing

    const InstanceClaim first = InstanceClaim::claim(folder, kNoWait);
    ASSERT_EQ(first.role(), InstanceRole::first) << first.detail();
    const InstanceClaim second = InstanceClaim::claim(folder, kReach);
    EXPECT_EQ(second.role(), InstanceRole::second) << second.detail();
    EXPECT_EQ(second.holder(), ::getpid());
  }
}

// The second claim learns what became of its activation: answered once the first raised its
// window; dropped when the first closed its socket before reading it (a quitting copy, which
// removes its socket too); none while the first does not read.
TEST(InstanceClaim, TheSecondLearnsWhetherTheFirstRaisedItsWindow) {
  TempFolder temp;
  const std::string folder = temp / "velmorant";
  InstanceClaim first = InstanceClaim::claim(folder, kNoWait);
  ASSERT_EQ(first.role(), InstanceRole::first) << first.detail();

  InstanceClaim unread = InstanceClaim::claim(folder, kReach);
  ASSERT_EQ(unread.role(), InstanceRole::second) << unread.detail();
  EXPECT_EQ(unread.awaitAnswer(kNoWait), ActivationAnswer::none);
  std::vector<Activation> activations = receiveActivations(first.socket());
  ASSERT_EQ(activations.size(), 1u);
  activations.front().answerRaised();
  EXPECT_EQ(unread.awaitAnswer(kReach), ActivationAnswer::raised);

  InstanceClaim dropped = InstanceClaim::claim(folder, kReach);
  ASSERT_EQ(dropped.role(), InstanceRole::second) << dropped.detail();
  first.closeSocket();
  EXPECT_EQ(first.socket(), -1);
  EXPECT_EQ(dropped.awaitAnswer(kReach), ActivationAnswer::dropped);
  EXPECT_FALSE(std::filesystem::exists(folder + "/instance.socket"));

  // The lock is still held: a start now finds no socket to reach.
  const InstanceClaim meanwhile = InstanceClaim::claim(folder, kNoWait);
  EXPECT_EQ(meanwhile.role(), InstanceRole::unreachable);
  EXPECT_EQ(meanwhile.holder(), ::getpid());
}

// A stray entry at the socket's path is kept aside by the lock's holder, which binds its socket
// there; a start that meets one later (put there after the holder bound) names it.
TEST(InstanceClaim, AStrayEntryAtTheSocketPathIsKeptAsideOrNamed) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* kind;
  };
  const Case cases[] = {
      {"a folder",
       [](const std::string& path) { std::filesystem::create_directories(path + "/x"); },
       "a folder"},
      {"a file", [](const std::string& path) { std::ofstream(path).put('x'); }, "a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const std::string folder = temp / "velmorant";
    const std::string socket = folder + "/instance.socket";
    std::filesystem::create_directories(folder);
    c.make(socket);

    auto first = std::make_unique<InstanceClaim>(InstanceClaim::claim(folder, kNoWait));
    ASSERT_EQ(first->role(), InstanceRole::first) << first->detail();
    ASSERT_GE(first->socket(), 0) << first->detail();
    EXPECT_NE(first->detail().find("kept aside as " + socket + ".stray-"), std::string::npos)
        << first->detail();
    InstanceClaim second = InstanceClaim::claim(folder, kReach);
    EXPECT_EQ(second.role(), InstanceRole::second) << second.detail();

    ASSERT_EQ(::unlink(socket.c_str()), 0);
    c.make(socket);
    const InstanceClaim blocked = InstanceClaim::claim(folder, kReach);
    EXPECT_EQ(blocked.role(), InstanceRole::unreachable);
    EXPECT_NE(blocked.detail().find(std::string("(") + c.kind + " is there, not a socket)"),
              std::string::npos)
        << blocked.detail();
  }
}


// What a user can leave at the lock file's path: a file another account left (a start under
// sudo leaves root's, owner-only), a folder, a link. When no process holds it, the claim keeps
// it aside as a stray entry at the socket's path is, and takes a lock file of this user's.
struct LockPathStray {
  const char* name;
  bool needsRoot;  // only root can give a file to another account
  void (*make)(const std::string& lock);
};

const LockPathStray kLockPathStrays[] = {
    {"another account's owner-only file", true,
     [](const std::string& lock) {
       std::ofstream(lock).put('x');
       ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
       ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
     }},
    {"a folder",
     false, [](const std::string& lock) { std::filesystem::create_directories(lock + "/x"); }},
    {"a link to a file", false,
     [](const std::string& lock) {
       std::ofstream(lock + ".target").put('x');
       std::filesystem::create_symlink(lock + ".target", lock);
     }},
    {"a dangling link", false,
     [](const std::string& lock) { std::filesystem::create_symlink(lock + ".nowhere", lock); }},
};

bool canMakeStray(const LockPathStray& c) {
  if (!c.needsRoot || ::geteuid() == 0) return true;
  std::cout << "row '" << c.name << "' skipped: only root can give a file to another account\n";
  return false;
}

TEST(InstanceClaim, AStrayAtTheLockPathThatNoProcessHoldsIsKeptAside) {
  for (const LockPathStray& c : kLockPathStrays) {
    SCOPED_TRACE(c.name);
    if (!canMakeStray(c)) continue;
    TempFolder temp;
    const std::string folder = temp / "velmorant";
    const std::string lock = folder + "/instance.lock";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    c.make(lock);
    NoPermissionOverride restricted;  // as root, too, another account's file cannot be opened

    InstanceClaim first = InstanceClaim::claim(folder, kNoWait);
    ASSERT_EQ(first.role(), InstanceRole::first) << first.detail();
    EXPECT_GE(first.socket(), 0) << first.detail();
    EXPECT_NE(first.detail().find("kept aside as " + lock + ".stray-"), std::string::npos)
        << first.detail();
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with("instance.lock.stray-")) ++aside;
    }
    EXPECT_EQ(aside, 1);
    const InstanceClaim second = InstanceClaim::claim(folder, kReach);
    EXPECT_EQ(second.role(), InstanceRole::second) << second.detail();
  }
}

// A stray at the lock file's path that a process holds (another account's copy, here this
// process) is left as it is: the start is refused, naming the process and its account, and
// says what to do.
TEST(InstanceClaim, AStrayAtTheLockPathThatAProcessHoldsIsNamed) {
  struct Case {
    const char* name;
    bool needsRoot;
    void (*make)(const std::string& lock);
    int openFlags;
  };
  const Case cases[] = {
      {"another account's owner-only file", true, kLockPathStrays[0].make, O_RDONLY},
      {"a folder", false, kLockPathStrays[1].make, O_RDONLY | O_DIRECTORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempFolder temp;
    const std::string folder = temp / "velmorant";
    const std::string lock = folder + "/instance.lock";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    c.make(lock);
    const int held = ::open(lock.c_str(), c.openFlags | O_CLOEXEC);
    ASSERT_GE(held, 0) << std::strerror(errno);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    NoPermissionOverride restricted;

    const InstanceClaim claim = InstanceClaim::claim(folder, kNoWait);
    EXPECT_EQ(claim.role(), InstanceRole::refused) << claim.detail();
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_NE(claim.detail().find("held by process " + std::to_string(::getpid()) + " of " +
                                  me->pw_name),
              std::string::npos)
        << claim.detail();
    EXPECT_TRUE(claim.remedy().starts_with("Quit that copy of Velmorant")) << claim.remedy();
    EXPECT_TRUE(claim.remedy().ends_with("then start Velmorant again")) << claim.remedy();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(lock)));
    ::close(held);
  }
}

// A lock file removed (or replaced, as a restore from a backup does) while a copy runs: the
// next start takes the new file's lock, but the running copy still answers on the socket, and
// the start reaches it rather than run beside it.
TEST(InstanceClaim, AStartThatTookTheLockStillReachesACopyOnTheSocket) {
  struct Case {
    const char* name;
    void (*change)(const std::string& lock);
  };
  const Case cases[] = {
      {"removed", [](const std::string& lock) { ASSERT_EQ(::unlink(lock.c_str()), 0); }},
      {"replaced",
       [](const std::string& lock) {
         std::ofstream(lock + ".restored").close();
         ASSERT_EQ(::rename((lock + ".restored").c_str(), lock.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const std::string folder = temp / "velmorant";
    const InstanceClaim first = InstanceClaim::claim(folder, kNoWait);
    ASSERT_EQ(first.role(), InstanceRole::first) << first.detail();
    c.change(folder + "/instance.lock");

    for (int start = 1; start <= 2; ++start) {
      const InstanceClaim next = InstanceClaim::claim(folder, kReach);
      EXPECT_EQ(next.role(), InstanceRole::second) << next.detail();
      EXPECT_EQ(next.socket(), -1);
    }
    EXPECT_EQ(readActivations(first.socket()), 2);
  }
}

// In a read-only folder the running copy has no socket: a later start is told at once that the
// folder is read-only, so no copy can be reached there, not that the copy does not answer.
TEST(InstanceClaim, InAReadOnlyFolderTheStartSaysTheFolderIsWhyNoCopyCanBeReached) {
  TempFolder temp;
  const std::string folder = temp / "velmorant";
  std::filesystem::create_directories(folder);
  temp.write("velmorant/instance.lock", "");
  ::chmod(folder.c_str(), 0500);
  NoPermissionOverride restricted;
  const InstanceClaim first = InstanceClaim::claim(folder, kNoWait);
  ASSERT_EQ(first.role(), InstanceRole::first) << first.detail();
  ASSERT_EQ(first.socket(), -1);

  const InstanceClaim second = InstanceClaim::claim(folder, kReach);
  EXPECT_EQ(second.role(), InstanceRole::unreachable) << second.detail();
  EXPECT_EQ(second.holder(), ::getpid());
  EXPECT_NE(second.detail().find(folder + " is read-only (mode 0500), so no copy can be reached"),
            std::string::npos)
      << second.detail();
  EXPECT_EQ(second.detail().find("No such file or directory"), std::string::npos)
      << second.detail();
  EXPECT_TRUE(second.readOnlyFolder());
  EXPECT_EQ(second.remedy(), "Use the window of the copy that runs, or quit it and make " +
                                 folder + " writable (chmod 700 " + folder +
                                 "), then start Velmorant again");
}

// A linked configuration folder is checked at its target, then opened again by path (the lock,
// the store): where a folder on the target's path lets another account rename its entries (a
// group or everyone may write it and it is not sticky, or it is another account's), that
// account could swap the target between the check and the use, so the start is refused with a
// line that names that folder. A sticky shared folder (as /tmp is) is safe.
TEST(InstanceClaim, ALinkedFolderBelowAFolderAnotherAccountCanChangeIsRefused) {
  struct Case {
    const char* name;
    mode_t mode;  // of the folder between the temporary root and the target
    bool otherOwner;
    const char* fault;  // a part of detail(), or empty for a claim that runs
  };
  const Case cases[] = {
      {"a folder only its owner writes", 0755, false, ""},
      {"a sticky folder everyone writes", 01777, false, ""},
      {"a folder everyone writes", 0777, false, "mode 0777, not sticky"},
      {"a folder its group writes", 0775, false, "mode 0775, not sticky"},
      {"another account's folder", 0755, true, "another account's (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && ::geteuid() != 0) continue;
    TempFolder temp;
    const std::string shared = temp / "shared";
    std::filesystem::create_directories(shared + "/velmorant");
    ::chmod((shared + "/velmorant").c_str(), 0700);
    ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    }
    std::filesystem::create_directory_symlink(shared + "/velmorant", temp / "link");

    const InstanceClaim claim = InstanceClaim::claim(temp / "link", kNoWait);
    if (*c.fault == '\0') {
      EXPECT_EQ(claim.role(), InstanceRole::first) << claim.detail();
      continue;
    }
    EXPECT_EQ(claim.role(), InstanceRole::refused) << claim.detail();
    EXPECT_NE(claim.detail().find(shared + ", which another account can change (" + c.fault + ")"),
              std::string::npos)
        << claim.detail();
    EXPECT_FALSE(std::filesystem::exists(shared + "/velmorant/instance.lock"));
    EXPECT_NE(claim.remedy().find(shared), std::string::npos) << claim.remedy();
  }
}

}  // namespace
}  // namespace shell
