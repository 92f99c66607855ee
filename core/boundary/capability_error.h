// CapabilityError: the expected failure of a capability operation (the core's awaitable
// wrapper around a shell callback). A value with one field, the message.
#pragma once

#include <string>

#include "core/boundary/debug_form.h"

namespace core {

struct CapabilityError {
  std::string message;

  bool operator==(const CapabilityError&) const = default;
};

// The type name with the message quoted and escaped in parentheses:
// CapabilityError("could not extract update artifact")
inline std::string debug_form(const CapabilityError& e) {
  return "CapabilityError(" + debug_text(e.message) + ")";
}

}  // namespace core
