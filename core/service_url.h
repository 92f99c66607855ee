// The service's base URL: the one built-in address of the Velmorant service, shared by the
// login, the note's synchronisation and the update check, and logged at start-up.
//
// An HTTPS URL of a host name only: no path, no trailing slash, so callers append paths that
// begin with "/". The host is under the reserved .test domain, so a build never reaches a
// stranger's machine.
#pragma once

#include <string>

namespace core {

// Built on first use, from any thread; the same object for the life of the process.
const std::string& auth_base_url();

}  // namespace core
