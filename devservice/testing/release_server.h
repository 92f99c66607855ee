// ReleaseServer: the release endpoints served over HTTP on a loopback port chosen at run time,
// for system tests and benchmarks: archives streamed from disk with their length, the scripted
// faults played on the wire (a cut body announced with its cut length, a connection dropped
// after some bytes), and "X-Latest-Version" on every answer when advertised. Any other path
// is answered 404. Range headers are ignored: archives go out whole.
//
// A handle: serving starts in the constructor on a thread of its own and stops in the
// destructor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "devservice/releases.h"

namespace httplib {
class Server;
}

namespace devservice::testing {

class ReleaseServer {
 public:
  explicit ReleaseServer(std::optional<std::filesystem::path> folder);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  Releases& releases() { return releases_; }

 private:
  Releases releases_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace devservice::testing
