// The service's base URL: the one built-in address of the Velmorant service, shared by the
// login, the note's synchronisation and the update check, and logged at start-up.
//
// A build setting (VELMORANT_SERVICE_URL, checked when the build is configured): an HTTPS URL
// of a host and optional port, or plain HTTP to the loopback address only; never a path or a
// trailing slash, so callers append paths that begin with "/". The default host is under the
// reserved .test domain, so a default build never reaches a stranger's machine.
//
// A test build (VELMORANT_TEST_OVERRIDES) takes VELMORANT_TEST_SERVICE_URL from the environment
// instead when it is plain HTTP to 127.0.0.1, localhost or [::1] with an optional port: the
// end-to-end tests' service listens on a port chosen at run time.
#pragma once

#include <string>

namespace core {

// Built on first use, from any thread; the same object for the life of the process.
const std::string& auth_base_url();

}  // namespace core
