/*
 * Checks that a Guarded value refuses every later section once poisoned, whether by a throwing
 * section or by poison().
 */
#include "core/capabilities/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace core {
namespace {

TEST(Guarded, ASectionThatThrowsPoisonsEveryLaterSection) {
  Guarded<std::vector<int>> guarded;
  ASSERT_TRUE(guarded.with([](std::vector<int>& v) { v.push_back(1); }).ok());
  const auto half_done = [](std::vector<int>& v) -> int {
    // The push happens before the throw, which leaves the vector half-changed; this is the state
    // that poisoning refuses to expose.
    v.push_back(2);
    throw std::runtime_error("half done");
  };
  EXPECT_THROW((void)guarded.with(half_done), std::runtime_error);
  EXPECT_TRUE(guarded.poisoned());
  bool ran = false;
  auto r = guarded.with([&](std::vector<int>& v) {
    // ran staying false shows that the refused section was never invoked.
    ran = true;
    return v.size();
  });
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(ran);
}

TEST(Guarded, PoisonFromOutsideASection) {
  Guarded<int> guarded(5);
  // Before poisoning, the section runs and sees the value given to the constructor.
  EXPECT_EQ(guarded.with([](int& v) { return v; }).value(), 5);
  guarded.poison();
  EXPECT_FALSE(guarded.with([](int& v) { return v; }).ok());
}

}  // namespace
}  // namespace core
