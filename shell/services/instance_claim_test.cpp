// The instance claim in one process: each claim opens the lock file anew, so two claims here
// contend for the flock as two processes do.
#include "shell/services/instance_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "shell/services/testing/helpers.h"
#include "shell/services/testing/temp_folder.h"

namespace shell {
namespace {

using testing::modeOf;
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

// A folder that is a link, or a lock file that is not this user's plain file, claims nothing:
// the start runs without a lock, as it does with no home folder at all.
TEST(InstanceClaim, AFolderItCannotTrustIsUnguarded) {
  TempFolder temp;
  std::filesystem::create_directories(temp / "real");
  std::filesystem::create_directory_symlink(temp / "real", temp / "link");
  std::filesystem::create_directories(temp / "odd/instance.lock");
  for (const std::string& folder : {temp / "link", temp / "odd", std::string()}) {
    SCOPED_TRACE(folder);
    const InstanceClaim claim = InstanceClaim::claim(folder, kNoWait);
    EXPECT_EQ(claim.role(), InstanceRole::unguarded);
    EXPECT_FALSE(claim.detail().empty());
    EXPECT_EQ(claim.socket(), -1);
  }
}

}  // namespace
}  // namespace shell
