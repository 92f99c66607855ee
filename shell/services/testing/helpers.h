// Small helpers of the services' tests: the bytes of a text, and the permission bits of a path.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace shell::testing
