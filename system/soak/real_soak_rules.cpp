/*
 * Holds the pure rules the driver checks a store against: the text typed for a token, the
 * monotonic clock, how many typed tokens a SIGKILL must leave stored, and which typed prefix a
 * stored text is.
 */
#include <time.h>

#include "system/soak/real_soak.h"

namespace notes::real_soak {

namespace {

constexpr std::int64_t kPause = 600 * kMs;         // the debounce
constexpr std::int64_t kPauseMargin = 1000 * kMs;  // after the pause ended
constexpr std::int64_t kOldToken = 6000 * kMs;     // older than the save every 5 s, with 1 s

}  // namespace

std::string token_text(std::uint64_t number) { return " t" + std::to_string(number); }

std::int64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Keeps the highest index meeting either rule, so earlier tokens count too. Example: tokens at 0
// and 700 ms, kill at 2500 ms: the first paused 700 ms and 1600 < 2500; the second paused until
// the kill and 2300 < 2500, giving 2.
std::size_t required_after_kill(const std::vector<TypedToken>& typed, std::int64_t kill_ns) {
  std::size_t required = 0;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const std::int64_t at = typed[i].at_ns;
    // The last token's pause runs until the kill.
    const std::int64_t next = i + 1 < typed.size() ? typed[i + 1].at_ns : kill_ns;
    const bool paused = next - at >= kPause && at + kPause + kPauseMargin < kill_ns;
    const bool old = at + kOldToken < kill_ns;
    if (paused || old) required = i + 1;
  }
  return required;
}

std::optional<std::size_t> typed_prefix(std::string_view stored, std::string_view base,
                                        const std::vector<TypedToken>& typed) {
  if (!stored.starts_with(base)) return std::nullopt;
  std::string_view rest = stored.substr(base.size());
  std::size_t k = 0;
  // Matches tokens in typing order; a bare base gives 0, and text past the last typed token gives
  // nullopt.
  while (!rest.empty()) {
    if (k == typed.size()) return std::nullopt;
    const std::string token = token_text(typed[k].number);
    if (!rest.starts_with(token)) return std::nullopt;
    rest.remove_prefix(token.size());
    ++k;
  }
  return k;
}

}  // namespace notes::real_soak
