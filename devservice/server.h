// Server: the local service on HTTP, bound to 127.0.0.1 only (there is no option to change
// it), on a port chosen by the caller (0: any free one). Each request becomes a
// ServiceRequest for the Service, and its answer is delivered as the answer says: at once,
// after a delay, held until released (bounded), or dropped with no answer. Release archives
// are streamed from disk. Range headers are ignored: every answer goes out whole.
//
// A handle: serving starts on a thread of its own in start() and stops in stop() or the
// destructor.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "devservice/service.h"

namespace httplib {
class Server;
}

namespace devservice {

class Server {
 public:
  explicit Server(Service& service);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:`port` and serves; false when the port cannot be bound.
  bool start(int port);
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

 private:
  Service& service_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace devservice
