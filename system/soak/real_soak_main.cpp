// notes_real_soak: the notes engine's soak with real processes, by hand.
//   notes_real_soak [--seed S] [--seconds N | --minutes M] [--cycles N] [--fault-rate P]
//                   [--work-dir DIR] [--verbose]
//   notes_real_soak --seeds A..B [--seconds N]    one run of N seconds per seed
// Prints one summary line per seed (with every fault found) and exits 1 when any edit was
// lost or anything else went wrong. The same program, run with --child, is the application
// the driver starts, kills and stops.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "system/soak/real_soak.h"

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: notes_real_soak [--seed S | --seeds A..B] [--seconds N | --minutes M]\n"
      "                       [--cycles N] [--fault-rate P] [--work-dir DIR] [--verbose]\n");
  return 2;
}

int child_main(int argc, char** argv) {
  notes::real_soak::ChildOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--final") {
      options.final_run = true;
      continue;
    }
    if (next == nullptr) return usage();
    ++i;
    if (arg == "--store") {
      options.store_path = next;
    } else if (arg == "--base-url") {
      options.base_url = next;
    } else if (arg == "--seed") {
      options.seed = std::strtoull(next, nullptr, 10);
    } else if (arg == "--first-token") {
      options.first_token = std::strtoull(next, nullptr, 10);
    } else if (arg == "--report-fd") {
      options.report_fd = std::atoi(next);
    } else {
      return usage();
    }
  }
  notes::real_soak::run_child(options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child_main(argc, argv);
  notes::real_soak::RealSoakOptions options;
  options.devservice_exe = VELMORANT_DEVSERVICE_EXE;
  std::uint64_t first = 1;
  std::uint64_t last = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (next == nullptr) return usage();
    ++i;
    if (arg == "--seed") {
      first = last = std::strtoull(next, nullptr, 10);
    } else if (arg == "--seeds") {
      const std::string range = next;
      const auto dots = range.find("..");
      first = std::strtoull(range.c_str(), nullptr, 10);
      last =
          dots == std::string::npos ? first : std::strtoull(range.c_str() + dots + 2, nullptr, 10);
    } else if (arg == "--seconds") {
      options.seconds = std::atof(next);
    } else if (arg == "--minutes") {
      options.seconds = std::atof(next) * 60;
    } else if (arg == "--cycles") {
      options.max_cycles = std::atoi(next);
    } else if (arg == "--fault-rate") {
      options.fault_rate = std::atof(next);
    } else if (arg == "--work-dir") {
      options.work_dir = next;
    } else {
      return usage();
    }
  }
  // The child is this program; its path is resolved once, as /proc/self/exe names the driver.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  options.child_exe.assign(self, static_cast<std::size_t>(n));
  bool clean = true;
  for (std::uint64_t seed = first; seed <= last; ++seed) {
    options.seed = seed;
    const auto report = notes::real_soak::run_real_soak(options);
    std::printf("notes real soak: %s\n", notes::real_soak::summary(report).c_str());
    for (const auto& p : report.problems) std::printf("  %s\n", p.c_str());
    if (!report.clean()) std::printf("  work folder kept: %s\n", report.work_dir.c_str());
    std::fflush(stdout);
    clean = clean && report.clean();
  }
  return clean ? 0 : 1;
}
