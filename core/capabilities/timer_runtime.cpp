#include "core/capabilities/timer_runtime.h"

#include <string>

#include "core/capabilities/fatal.h"

namespace core {

namespace {
constexpr const char* kThreadName = "velmorant-timer";
}  // namespace

const async::Runtime& TimerRuntime::get() {
  std::call_once(built_, [this] {
    auto built = async::Runtime::create(kThreadName, clock_);
    if (!built.ok()) {
      fatal("building the \"velmorant-timer\" runtime failed: " +
            std::string(async::to_string(built.error())));
    }
    runtime_.emplace(std::move(built).value());
  });
  return *runtime_;
}

TimerRuntime& timer_runtime() {
  // Never destroyed: its worker runs until the process ends with _exit.
  static TimerRuntime* const runtime = new TimerRuntime();
  return *runtime;
}

}  // namespace core
