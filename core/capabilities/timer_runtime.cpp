#include "core/capabilities/timer_runtime.h"

#include <string>

#include "core/capabilities/fatal.h"
#include "lib/reactive/hooks.h"

namespace core {

const async::Runtime& TimerRuntime::get() {
  std::call_once(built_, [this] {
    auto built = async::Runtime::create(name_, clock_);
    if (!built.ok()) {
      fatal("building the \"" + name_ +
            "\" runtime failed: " + std::string(async::to_string(built.error())));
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

TimerRuntime& current_timer_runtime() {
  const auto own = reactive::try_consume_context<std::shared_ptr<TimerRuntime>>();
  if (own && *own) return **own;
  return timer_runtime();
}

}  // namespace core
