// The environment that velmorant_add_test gives a test case: each ENV entry becomes its own
// variable, and the Qt platform is the offscreen one.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string("<unset>") : std::string(value);
}

TEST(VelmorantAddTest, EachEnvEntryIsItsOwnVariable) {
  EXPECT_EQ(env("QT_QPA_PLATFORM"), "offscreen");
  EXPECT_EQ(env("VELMORANT_ENV_FIRST"), "one");
  EXPECT_EQ(env("VELMORANT_ENV_SECOND"), "two words=2");
}

}  // namespace
