// The real-process soak: its rules as tables over values, and a short bounded run of the
// service's process and the application's, killed, stopped and started again (real time).
#include "system/soak/real_soak.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace notes::real_soak {
namespace {

// Checks the real-process soak's rules as tables of values, then runs one short bounded real soak.
// `typed_at` turns token times in milliseconds into tokens numbered from 1 and scaled by `kMs`.
// The first table expects `required_after_kill` to count the typed tokens that must survive a kill
// at a given time. The second expects `typed_prefix` to accept a stored text only as the base plus
// the first k typed tokens, in order. The last test starts the service and application processes,
// runs a few kill, stop and start cycles, and fails on any problem the report lists.
std::vector<TypedToken> typed_at(std::initializer_list<std::int64_t> ms) {
  std::vector<TypedToken> typed;
  std::uint64_t number = 1;
  for (const std::int64_t at : ms) typed.push_back(TypedToken{number++, at * kMs});
  return typed;
}

TEST(RealSoakRulesTest, ASigkillRequiresPausedTokensPastTheMarginAndOldOnes) {
  std::vector<std::int64_t> burst;  // unbroken typing, a token every 200 ms for 10 s
  // Times 0, 200, … 10000 give 51 tokens.
  for (std::int64_t at = 0; at <= 10000; at += 200) burst.push_back(at);
  std::vector<TypedToken> burst_typed;
  for (std::size_t i = 0; i < burst.size(); ++i) {
    burst_typed.push_back(TypedToken{i + 1, burst[i] * kMs});
  }
  struct Case {
    const char* name;
    std::vector<TypedToken> typed;
    std::int64_t kill_ms;
    std::size_t required;
  };
  // In the unbroken burst killed at 10100 ms, only tokens older than 6 s (times up to 4000 ms) are
  // expected to be required: 0, 200, … 4000 is 21 tokens. With tokens at 0 and 6500 ms killed at
  // 6600 ms, only the first qualifies, so 1.
  const Case cases[] = {
      {"nothing typed", {}, 5000, 0},
      {"the pause ended 900 ms before", typed_at({0}), 1500, 0},
      {"the pause ended 1100 ms before", typed_at({0}), 1700, 1},
      {"a burst, then the pause", typed_at({0, 100, 200}), 1900, 3},
      {"a pause, then a burst too recent", typed_at({0, 700, 750}), 2000, 1},
      {"a gap of exactly the debounce", typed_at({0, 600}), 5000, 2},
      {"a gap short of the debounce", typed_at({0, 599}), 2100, 0},
      {"unbroken typing: only tokens older than 6 s", burst_typed, 10100, 21},
      {"a recent token behind an old one", typed_at({0, 6500}), 6600, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(required_after_kill(c.typed, c.kill_ms * kMs), c.required) << c.name;
  }
}

TEST(RealSoakRulesTest, AStoredTextIsTheBaseAndThenTheFirstTokensOrNoTypedText) {
  // Tokens are numbered 1 and 12 rather than 1 and 2, so a stored " t1 t12" must match by whole
  // token numbers and not by prefix.
  const std::vector<TypedToken> typed{{1, 0}, {12, 0}};
  struct Case {
    std::string stored;
    std::optional<std::size_t> k;
  };
  const Case cases[] = {
      {"abc", 0},
      {"abc t1", 1},
      {"abc t1 t12", 2},
      {"abc t12", std::nullopt},         // the first token left out
      {"ab", std::nullopt},              // the base cut short
      {"abc t1 t12 t13", std::nullopt},  // a token never typed
      {"abc t1 t1", std::nullopt},
      {"abc t1 t", std::nullopt},  // half a token
      {"xabc t1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed_prefix(c.stored, "abc", typed), c.k) << c.stored;
  }
  // A token's text is a space, a "t" and its number.
  EXPECT_EQ(token_text(42), " t42");
}

TEST(RealSoakTest, AShortRunLosesNoEditAndEndsWithServiceStoreAndTextAgreeing) {
  RealSoakOptions options;
  options.seed = 5;
  options.seconds = 20;
  options.max_cycles = 6;
  options.devservice_exe = VELMORANT_DEVSERVICE_EXE;
  options.child_exe = NOTES_REAL_SOAK_EXE;
  // Runs real processes in real time, bounded by 20 seconds and 6 cycles.
  const RealSoakReport report = run_real_soak(options);
  std::printf("notes real soak: %s\n", summary(report).c_str());
  for (const auto& p : report.problems) ADD_FAILURE() << p;
  EXPECT_EQ(report.edits_lost, 0u);
  EXPECT_GE(report.cycles, 2u);
  // Each cycle ends in exactly one of the three ways a process is stopped.
  EXPECT_EQ(report.sigkills + report.early_sigkills + report.sigterms, report.cycles);
  EXPECT_GT(report.tokens, 0u);
  EXPECT_GT(report.final_tokens, 0u);
  // When a problem was found, the work folder's path is printed so the processes' files can be
  // inspected.
  if (!report.clean()) std::printf("work folder kept: %s\n", report.work_dir.c_str());
}

}  // namespace
}  // namespace notes::real_soak
