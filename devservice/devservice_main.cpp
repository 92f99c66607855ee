// velmorant-devservice [--port N] [--data DIR]: the local service on 127.0.0.1.
//   --port N   the port to listen on (0, the default: any free port)
//   --data DIR where notes and the published release live (created owner-only)
// Prints "velmorant-devservice listening on 127.0.0.1:N" once it listens, and ends cleanly on
// SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "devservice/server.h"
#include "devservice/service.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: velmorant-devservice [--port N] [--data DIR]\n");
  return 2;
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
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      const auto parsed = parse_port(argv[++i]);
      if (!parsed) return usage();
      port = *parsed;
    } else if (arg == "--data" && i + 1 < argc) {
      options.data_dir = std::filesystem::path(argv[++i]);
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
