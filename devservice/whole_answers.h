// The local service serves no byte ranges: a request's Range header is ignored and the whole
// answer goes out under its own status (RFC 9110 lets a server ignore Range). The HTTP library
// would otherwise cut the answer to the range after the handler has set its status, sending a
// part under status 200. The app's downloader never asks for a range.
#pragma once

#include <httplib.h>

namespace devservice {

// Makes `server` ignore Range headers. The library parses the header into the request's
// ranges before routing and applies them to the answer afterwards; the request it hands its
// handlers as const is its own non-const object for the exchange, so clearing the ranges
// before routing is sound. A Range header the library cannot parse is still answered 416 by
// the library before routing.
inline void ignore_ranges(httplib::Server& server) {
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

}  // namespace devservice
