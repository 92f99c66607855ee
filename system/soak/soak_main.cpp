// notes_soak: the notes engine's soak by hand.
//   notes_soak --seeds FIRST..LAST [--steps N] [--max-paste BYTES] [--verbose]
//   notes_soak --minutes M [--first SEED]
// Prints one line per failing seed and a summary; exits 1 when any edit was lost or any
// status lied.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "system/soak/soak.h"

// Runs the soak over a range of seeds, or over consecutive seeds for a given number of minutes. It
// parses the flags into `SoakOptions` and a seed range, and runs `run_seed` once per seed. Each
// failing seed's summary and problems are printed, and every report is merged into a total that is
// printed at the end. An unknown flag, or a flag missing its value, prints the usage and returns
// 2.
int main(int argc, char** argv) {
  notes::soak::SoakOptions options;
  std::uint64_t first = 1;
  std::uint64_t last = 100;
  double minutes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--seeds" && next) {
      const std::string range = next;
      const auto dots = range.find("..");
      first = std::strtoull(range.c_str(), nullptr, 10);
      // "--seeds 5..9" gives 5 and 9, and "--seeds 7" runs seed 7 alone.
      last = dots == std::string::npos ? first : std::strtoull(range.c_str() + dots + 2, nullptr, 10);
      ++i;
    } else if (arg == "--minutes" && next) {
      minutes = std::atof(next);
      ++i;
    } else if (arg == "--first" && next) {
      first = std::strtoull(next, nullptr, 10);
      ++i;
    } else if (arg == "--steps" && next) {
      options.steps = std::atoi(next);
      ++i;
    } else if (arg == "--max-paste" && next) {
      options.max_paste = std::strtoull(next, nullptr, 10);
      ++i;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      std::fprintf(stderr, "usage: notes_soak --seeds A..B | --minutes M [--first S] "
                           "[--steps N] [--max-paste BYTES] [--verbose]\n");
      return 2;
    }
  }
  notes::soak::SoakReport total;
  const auto started = std::chrono::steady_clock::now();
  for (std::uint64_t seed = first;; ++seed) {
    // With minutes set, `last` is ignored. Time is checked before each seed, so a seed that starts
    // in time always finishes.
    if (minutes > 0) {
      if (std::chrono::steady_clock::now() - started > std::chrono::duration<double>(minutes * 60)) {
        break;
      }
    } else if (seed > last) {
      break;
    }
    const auto run = notes::soak::run_seed(seed, options);
    // Only failing seeds are printed one by one, and every seed counts in the total.
    if (!run.clean()) {
      std::printf("seed %llu: %s\n", (unsigned long long)seed, notes::soak::summary(run).c_str());
      for (const auto& p : run.problems) std::printf("  %s\n", p.c_str());
    }
    total.add(run);
  }
  std::printf("%s\n", notes::soak::summary(total).c_str());
  return total.clean() ? 0 : 1;
}
