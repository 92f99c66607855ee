// DecodeError: why a serialized boundary value was rejected. A value; the message is meant
// for a log line and never quotes the input's content.
#pragma once

#include <string>

namespace core {

struct DecodeError {
  std::string message;

  bool operator==(const DecodeError&) const = default;
};

}  // namespace core
