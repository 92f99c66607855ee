// The notes soak over the CI seed range: no edit lost, no status that lies.
#include <gtest/gtest.h>

#include <cstdio>

#include "system/soak/soak.h"

namespace notes::soak {
namespace {

TEST(NotesSoakTest, CiSeedRange) {
  SoakOptions options;
  SoakReport total;
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    const SoakReport run = run_seed(seed, options);
    total.add(run);
    EXPECT_TRUE(run.clean()) << "seed " << seed << ": " << summary(run);
  }
  // One shorter run pastes up to a megabyte.
  SoakOptions large = options;
  large.max_paste = 1u << 20;
  large.steps = 100;
  const SoakReport run = run_seed(1000, large);
  total.add(run);
  EXPECT_TRUE(run.clean()) << "seed 1000: " << summary(run);
  std::printf("notes soak, seeds 1..24 and 1000: %s\n", summary(total).c_str());
  for (const auto& p : total.problems) std::printf("  %s\n", p.c_str());
  EXPECT_GT(total.keystrokes, 1000u);
  EXPECT_GT(total.puts, 300u);
  EXPECT_GT(total.crashes, 10u);
  EXPECT_GT(total.quits, 10u);
}

TEST(NotesSoakTest, ASeedReplaysTheSameRun) {
  SoakOptions options;
  options.steps = 120;
  EXPECT_EQ(run_seed(7, options).digest, run_seed(7, options).digest);
  EXPECT_NE(run_seed(7, options).digest, run_seed(8, options).digest);
}

}  // namespace
}  // namespace notes::soak
