// The shape of every capability operation: a lazy Task that yields its value or a
// CapabilityError. Nothing happens until the task is first polled; it is a one-shot (polling it
// after completion is a bug), and destroying it before completion is always safe.
//
// Operations take their arguments by value: the task runs later than the call that built it.
// Each operation keeps its own shared handle to the shell's callback object, so it may outlive
// the capability object it came from.
#pragma once

#include <string>

#include "core/boundary/capability_error.h"
#include "lib/async/task.h"
#include "lib/result/result.h"

namespace core {

template <class T>
using CapabilityResult = result::Result<T, CapabilityError>;

template <class T>
using CapabilityTask = async::Task<CapabilityResult<T>>;

inline result::Err<CapabilityError> capability_error(std::string message) {
  return result::Err{CapabilityError{std::move(message)}};
}

}  // namespace core
