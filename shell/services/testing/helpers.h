// Small helpers of the services' tests: the bytes of a text, and the permission bits of a path.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "core/boundary/records.h"

namespace shell::testing {

inline core::Bytes bytes(std::string_view text) { return core::Bytes(text.begin(), text.end()); }

// The permission bits of `path` itself (a link is not followed); a failed lstat fails the test.
inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

}  // namespace shell::testing
