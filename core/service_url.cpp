#include "core/service_url.h"

#include <cstdlib>
#include <string_view>

namespace core {
namespace {

#ifdef VELMORANT_TEST_OVERRIDES
// A test build may point the program at a service on this machine whose port is chosen at run
// time: "http://" to 127.0.0.1, localhost or [::1], with an optional port, nothing after it.
bool is_loopback_http(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return false;
  url.remove_prefix(kScheme.size());
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!url.starts_with(host)) continue;
    std::string_view rest = url.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6 || rest[1] == '0') return false;
    unsigned port = 0;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + static_cast<unsigned>(c - '0');
    }
    return port <= 65535;
  }
  return false;
}
#endif

std::string* make_url() {
#ifdef VELMORANT_TEST_OVERRIDES
  const char* given = std::getenv("VELMORANT_TEST_SERVICE_URL");
  if (given != nullptr && is_loopback_http(given)) return new std::string(given);
#endif
  return new std::string(VELMORANT_SERVICE_URL);
}

}  // namespace

const std::string& auth_base_url() {
  // Never destroyed: threads that outlive main may still read it.
  static const std::string* const url = make_url();
  return *url;
}

}  // namespace core
