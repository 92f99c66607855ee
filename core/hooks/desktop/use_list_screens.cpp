#include "core/hooks/desktop/use_list_screens.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/boundary/debug_form.h"
#include "core/boundary/log.h"
#include "core/capabilities/capabilities.h"
#include "core/hooks/desktop/device_signals.h"
#include "lib/async/task.h"
#include "lib/reactive/hooks.h"

namespace core {
namespace {

// Hook slot: whether this instance has asked the shell for screen change reports.
struct ListenerEnabled {
  bool done = false;
};

async::Task<void> enable_listener(std::shared_ptr<DesktopCapability> desktop) {
  // The outcome is of no use: without the listener the geometry is only fetched once.
  (void)co_await desktop->manage_screen_changes_listener(true);
}

// One run of the resource. Reading SCREENS_BUMP here subscribes the resource to it.
async::Task<ScreenInfo> fetch_screens(std::shared_ptr<DesktopCapability> desktop) {
  const std::uint64_t bump = SCREENS_BUMP.read();
  log_line("use_list_screens: (re)fetch triggered, bump=" + std::to_string(bump));
  CapabilityResult<ScreenInfo> fetched = co_await desktop->list_all_screens();
  // The fetch cannot fail; an error would leave an empty geometry rather than no value.
  ScreenInfo screens = fetched.ok() ? std::move(fetched).value() : ScreenInfo{};
  log_line("use_list_screens: fetched primary=" + debug_form(screens.primary));
  co_return screens;
}

}  // namespace

const ScreenInfo* use_list_screens() {
  auto desktop = reactive::consume_context<std::shared_ptr<DesktopCapability>>();

  ListenerEnabled& listener = reactive::use_hook([] { return ListenerEnabled{}; });
  if (!listener.done) {
    listener.done = true;
    log_line("use_list_screens: enabling shell listener");
    reactive::spawn(enable_listener(desktop));
  }

  reactive::Resource<ScreenInfo> screens =
      reactive::use_resource([desktop] { return fetch_screens(desktop); });
  const std::optional<ScreenInfo>& value = screens.read();
  if (!value) {
    log_line("use_list_screens: no cached value, suspending");
    return nullptr;
  }
  return &*value;
}

}  // namespace core
