#include "core/service_url.h"

namespace core {

const std::string& auth_base_url() {
  // Never destroyed: threads that outlive main may still read it.
  static const std::string* const url =
      new std::string(VELMORANT_SERVICE_URL);
  return *url;
}

}  // namespace core
