// The notes engine's soak with real processes and real time: the local service's process with
// seeded random faults, and a child program (the home screen on `AppHarness` over the shell's
// SQLite store and libcurl HTTP service) typing numbered tokens into one store folder, killed
// with SIGKILL at random moments, stopped with SIGTERM at others, and started again.
//
// The child reports each token, with the CLOCK_MONOTONIC instant it was typed, through a pipe
// before it types it, so the driver knows what was typed and when without trusting a killed
// child. After each end the driver opens the store itself and checks it against the rules
// below; at the end, with the faults off and one manual sync, the service, the store and the
// last typed text must agree.
//
// The child only appends tokens, so every text it ever had is the text it started from
// followed by its first k tokens, and a stored text is one of those or a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notes::real_soak {

// Nanoseconds in a millisecond: token times are in nanoseconds, the rules in milliseconds.
inline constexpr std::int64_t kMs = 1'000'000;

// One typed token: its number and when it was typed (CLOCK_MONOTONIC, nanoseconds). A value.
struct TypedToken {
  std::uint64_t number = 0;
  std::int64_t at_ns = 0;

  bool operator==(const TypedToken&) const = default;
};

// " t<number>": what the child types for a token.
std::string token_text(std::uint64_t number);

// How many of `typed` (in typing order) a store must hold after a SIGKILL at `kill_ns`: every
// token followed by a pause of the debounce (600 ms) that ended more than 1 s before the kill,
// and every token typed more than 6 s before it, and so every token before those. The margins
// allow for the debounce and the save every 5 s during unbroken typing.
std::size_t required_after_kill(const std::vector<TypedToken>& typed, std::int64_t kill_ns);

// The k for which `stored` is `base` followed by the first k tokens of `typed`; nullopt when
// it is no text the child ever had.
std::optional<std::size_t> typed_prefix(std::string_view stored, std::string_view base,
                                        const std::vector<TypedToken>& typed);

// The current CLOCK_MONOTONIC instant, in nanoseconds.
std::int64_t monotonic_ns();

struct RealSoakOptions {
  std::uint64_t seed = 1;
  double seconds = 20;  // cycles start until this much time has passed
  int max_cycles = 0;   // 0: no limit but the time
  std::string devservice_exe;
  std::string child_exe;  // run as `child_exe --child …`
  // Where the store, the service's data and the logs go; empty: a new temporary folder, removed
  // after a clean run.
  std::string work_dir;
  double fault_rate = 0.25;
  bool verbose = false;
};

struct RealSoakReport {
  std::uint64_t seed = 0;
  std::uint64_t cycles = 0;
  std::uint64_t tokens = 0;
  std::uint64_t sigkills = 0;
  std::uint64_t early_sigkills = 0;  // before the child was ready to type
  std::uint64_t sigterms = 0;
  std::uint64_t required = 0;         // tokens the rules required of the store, summed
  std::uint64_t beyond_required = 0;  // tokens found stored beyond the required ones after SIGKILLs
  // The age at a SIGKILL of the oldest token the store did not hold, the largest seen: how
  // close the engine came to the 6 s rule.
  std::int64_t oldest_unsaved_ms = 0;
  std::uint64_t edits_lost = 0;
  std::uint64_t final_tokens = 0;
  std::string work_dir;
  std::vector<std::string> problems;  // every fault found, described

  bool clean() const { return edits_lost == 0 && problems.empty(); }
};

RealSoakReport run_real_soak(const RealSoakOptions& options);

// "seed=… cycles=… tokens=… SIGKILLs=… SIGTERMs=… edits lost: 0 …".
std::string summary(const RealSoakReport& report);

struct ChildOptions {
  std::string store_path;  // the SQLite file of the key-value store
  std::string base_url;    // the local service
  std::uint64_t seed = 1;
  std::uint64_t first_token = 1;
  int report_fd = -1;
  // The last life: type a few tokens, wait for the engine to go idle, sync once, close.
  bool final_run = false;
};

// The child program: never returns (it ends with _exit, or by a signal).
[[noreturn]] void run_child(const ChildOptions& options);

}  // namespace notes::real_soak
