// The notes engine's seeded soak: two devices editing one note against the local service's
// note endpoints (without sockets), with service faults, delayed answers, crashes, quits and
// restarts from the store, all on one manual clock and one thread. A seed replays the same run.
//
// It checks, at every crash and quit and at the end of a run, that no edit that was due for
// saving was lost, and at every quiet point that the status does not lie (idle only when the
// record is clean, saved, and the service holds its content at its base version; never
// syncing) and that the screen shows what the engine holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace notes::soak {

struct SoakOptions {
  int steps = 250;                      // actions per run
  std::size_t max_paste = 64 * 1024;    // the largest paste
  bool store_faults = true;             // store writes failing for a while, reads at load
  bool verbose = false;                 // print every action
};

struct SoakReport {
  std::uint64_t runs = 0;
  std::uint64_t keystrokes = 0;
  std::uint64_t crashes = 0;
  std::uint64_t quits = 0;
  std::uint64_t puts = 0;
  std::uint64_t quiet_checks = 0;
  std::uint64_t edits_lost = 0;
  std::uint64_t status_lies = 0;
  std::uint64_t order_violations = 0;  // the service took an older text after a newer one
  std::uint64_t store_lags = 0;        // quiet, saves working, yet the store differs
  std::uint64_t digest = 0;            // of the run's event log (one seed)
  std::vector<std::string> problems;   // the first few, described

  bool clean() const {
    return edits_lost == 0 && status_lies == 0 && order_violations == 0 && store_lags == 0;
  }
  void add(const SoakReport& other);
};

SoakReport run_seed(std::uint64_t seed, const SoakOptions& options);

// "runs=… keystrokes=… crashes=… edits lost: 0 status lies: 0 …".
std::string summary(const SoakReport& report);

}  // namespace notes::soak
