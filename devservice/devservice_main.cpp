// velmorant-devservice [--port N] [--data DIR] [--fault-seed N [--fault-rate P]]: the local
// service on 127.0.0.1 (the options: --help).
// Prints "velmorant-devservice listening on 127.0.0.1:N" once it listens, and ends cleanly on
// SIGTERM or SIGINT.
#include <signal.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "devservice/server.h"
#include "devservice/service.h"

namespace {

constexpr const char kUsage[] =
    "usage: velmorant-devservice [--port N] [--data DIR] [--fault-seed N [--fault-rate P]]\n"
    "  --port N        the port to listen on (0, the default: any free port)\n"
    "  --data DIR      where notes and the published release live (created owner-only)\n"
    "  --fault-seed N  for runs by hand: each note request draws, from this seed, a fault with\n"
    "                  probability P (a status 401, 409, 413, 500 or 503; an answer delayed up\n"
    "                  to 3 s; a connection dropped before or after the note is applied; an\n"
    "                  unreadable 2xx answer). Off by default.\n"
    "  --fault-rate P  that probability, 0 to 1 (default 0.25)\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_rate(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0 && value <= 1)) return std::nullopt;
  return value;
}

std::optional<int> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  devservice::Service::Options options;
  std::optional<std::uint64_t> fault_seed;
  double fault_rate = 0.25;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      const auto parsed = parse_port(argv[++i]);
      if (!parsed) return usage();
      port = *parsed;
    } else if (arg == "--data" && i + 1 < argc) {
      options.data_dir = std::filesystem::path(argv[++i]);
    } else if (arg == "--fault-seed" && i + 1 < argc) {
      fault_seed = parse_u64(argv[++i]);
      if (!fault_seed) return usage();
    } else if (arg == "--fault-rate" && i + 1 < argc) {
      const auto parsed = parse_rate(argv[++i]);
      if (!parsed) return usage();
      fault_rate = *parsed;
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return usage();
    }
  }

  // The signals are taken by sigwait below; every thread started from here on blocks them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  devservice::Service service(options);
  if (!service.load()) {
    std::fprintf(stderr, "velmorant-devservice: cannot use the data folder\n");
    return 1;
  }
  if (fault_seed) service.notes().seed_faults(*fault_seed, fault_rate);
  devservice::Server server(service);
  if (!server.start(port)) {
    std::fprintf(stderr, "velmorant-devservice: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("velmorant-devservice listening on 127.0.0.1:%d\n", server.port());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  std::fflush(stdout);
  std::fflush(stderr);
  return 0;
}
