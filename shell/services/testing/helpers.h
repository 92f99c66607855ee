// Small helpers of the services' tests: the bytes of a text, the permission bits of a path, and
// a thread that cannot override file permissions.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "core/boundary/testing/bytes.h"

namespace shell::testing {

using core::testing::bytes;

// The permission bits of `path` itself (a link is not followed); a failed lstat fails the test.
inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// While alive, the calling thread cannot override file permissions, even as root (tests run
// as root in containers, where a read-only folder would otherwise stay writable). Capabilities
// are per thread, and the store runs on the caller's thread.
class NoPermissionOverride {
 public:
  NoPermissionOverride() {
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    m_header.pid = 0;
    if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    const unsigned dropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) |
                             (1u << CAP_FOWNER);
    reduced[0].effective &= ~dropped;
    m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
  }
  ~NoPermissionOverride() {
    if (m_active) ::syscall(SYS_capset, &m_header, m_saved);
  }

 private:
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_active = false;
};

}  // namespace shell::testing
