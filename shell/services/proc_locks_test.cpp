// Reading /proc/locks: which processes hold a lock on one file.
#include "shell/services/proc_locks.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/services/testing/temp_folder.h"

namespace shell {
namespace {

TEST(ProcLocks, OnlyTheLocksOnTheFileCountAndAWaiterHoldsNothing) {
  const LockedFile file{0xfe, 0x01, 5678};
  struct Case {
    const char* name;
    const char* text;
    std::vector<pid_t> holders;
  };
  const Case cases[] = {
      {"an flock", "1: FLOCK  ADVISORY  WRITE 1234 fe:01:5678 0 EOF\n", {1234}},
      {"a shared flock", "1: FLOCK  ADVISORY  READ  1234 fe:01:5678 0 EOF\n", {1234}},
      {"a POSIX lock", "2: POSIX  ADVISORY  WRITE 77 fe:01:5678 0 EOF\n", {77}},
      {"an open file description's lock", "3: OFDLCK ADVISORY  READ  -1 fe:01:5678 0 EOF\n", {-1}},
      {"another inode", "1: FLOCK  ADVISORY  WRITE 1234 fe:01:56789 0 EOF\n", {}},
      {"another device", "1: FLOCK  ADVISORY  WRITE 1234 fe:02:5678 0 EOF\n", {}},
      {"a waiter behind the holder",
       "1: FLOCK  ADVISORY  WRITE 1234 fe:01:5678 0 EOF\n"
       "1: -> FLOCK  ADVISORY  WRITE 99 fe:01:5678 0 EOF\n",
       {1234}},
      {"a minor number wider than two digits", "1: FLOCK  ADVISORY  WRITE 5 00:1a3:5678 0 EOF\n",
       {}},
      {"torn and empty lines", "1: FLOCK\n\n1: FLOCK  ADVISORY  WRITE x fe:01:5678 0 EOF\n", {}},
      {"two holders", "1: POSIX ADVISORY READ 5 fe:01:5678 0 EOF\n2: POSIX ADVISORY READ 6 "
                      "fe:01:5678 0 EOF\n",
       {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lockHoldersIn(c.text, file), c.holders);
  }
  EXPECT_EQ(lockHoldersIn("1: FLOCK  ADVISORY  WRITE 5 00:1a3:5678 0 EOF\n",
                          LockedFile{0, 0x1a3, 5678}),
            std::vector<pid_t>{5});
}

// The kernel's own list names this process for a lock it holds, and no one once it is dropped.
TEST(ProcLocks, TheKernelsListNamesThisProcess) {
  testing::TempFolder temp;
  const std::string path = temp.write("held", "");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  const LockedFile file = lockedFileOf(st.st_dev, st.st_ino);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto held = readProcLocks();
  ASSERT_TRUE(held);
  EXPECT_EQ(lockHoldersIn(*held, file), std::vector<pid_t>{::getpid()});
  ::close(fd);
  EXPECT_EQ(lockHoldersIn(readProcLocks().value_or(""), file), std::vector<pid_t>{});
  EXPECT_EQ(accountOfProcess(::getpid()).empty(), false);
}

}  // namespace
}  // namespace shell
