#include "app/ui/app.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/auth/records.h"
#include "app/ui/close_save.h"
#include "app/ui/menu.h"
#include "app/ui/screens/home_screen.h"
#include "app/ui/screens/login_input_screen.h"
#include "app/ui/screens/login_root_screen.h"
#include "app/ui/screens/login_scan_screen.h"
#include "app/ui/windows.h"
#include "core/boot_args.h"
#include "core/boundary/log.h"
#include "core/capabilities/presentation.h"
#include "core/capabilities/timer_runtime.h"
#include "lib/async/select.h"
#include "lib/async/timers.h"
#include "core/hooks/desktop/use_list_screens.h"
#include "core/service_url.h"
#include "lib/reactive/hooks.h"
#include "updater/boot.h"

namespace app {
namespace {

// Hook slot: whether a once-per-process task has been started by this instance.
struct Started {
  bool done = false;
};

// The application's one way of quitting, for a main window's close (the shell's Quit item and
// SIGTERM close the main window) and for the updater's hand-off: what the home screen holds is
// saved first (its answer or the time limit, whichever comes first; component tasks have no
// timers, so the limit is a signal from the timer runtime), then the application quits, once
// per call. The limit's sleep runs on the timer runtime of this component tree (a test's
// private core brings its own, on a manual clock), taken during the render.
async::Task<void> quit_task(std::shared_ptr<core::AppCapability> app,
                            std::shared_ptr<CloseSave> close_save, core::TimerRuntime* timers) {
  std::optional<async::OneshotReceiver<bool>> saved;
  if (close_save && close_save->save) saved = close_save->save();
  if (saved) {
    auto [limit_tx, limit_rx] = async::oneshot<bool>();
    timers->spawn(
        [](async::OneshotSender<bool> tx) -> async::Task<void> {
          co_await async::sleep_for(kCloseSaveLimit);
          tx.send(true);
        }(std::move(limit_tx)));
    (void)co_await async::select(std::move(*saved), std::move(limit_rx));
  }
  (void)co_await app->quit();
}

reactive::Node screen_node(Screen screen) {
  switch (screen) {
    case Screen::home:
      return reactive::component(&HomeScreen);
    case Screen::login_scan:
      return reactive::component(&LoginScanScreen);
    case Screen::login_input:
      return reactive::component(&LoginInputScreen);
    case Screen::login_entry:
      break;
  }
  return reactive::component(&LoginRootScreen);
}

reactive::Node window(const WindowSpec& spec, const core::ScreenBounds& safe_area,
                      std::shared_ptr<core::AppCapability> app,
                      std::shared_ptr<CloseSave> close_save) {
  const WindowOrigin origin = centred_origin(safe_area, spec.width, spec.height);
  auto on_close = [app, close_save, timers = &core::current_timer_runtime()](reactive::Event&) {
    reactive::spawn(quit_task(app, close_save, timers));
  };
  reactive::Node node =
      spec.window_id
          ? reactive::el("desktopnativewindow",
                         {reactive::static_attr("title", std::string(spec.title)),
                          reactive::static_attr("windowid", std::string(*spec.window_id)),
                          reactive::attr("initialx", origin.x),
                          reactive::attr("initialy", origin.y),
                          reactive::attr("initialwidth", spec.width),
                          reactive::attr("initialheight", spec.height),
                          reactive::on("close", std::move(on_close))},
                         {screen_node(spec.screen)})
          : reactive::el("desktopnativewindow",
                         {reactive::static_attr("title", std::string(spec.title)),
                          reactive::attr("initialx", origin.x),
                          reactive::attr("initialy", origin.y),
                          reactive::attr("initialwidth", spec.width),
                          reactive::attr("initialheight", spec.height),
                          reactive::on("close", std::move(on_close))},
                         {screen_node(spec.screen)});
  return std::move(node).key(std::string(spec.key));
}

}  // namespace

AppOptions production_options() { return AppOptions{core::auth_base_url()}; }

async::Task<void> startup_task(UIStateSignal state, std::shared_ptr<core::KvStoreCapability> kv) {
  const char* reset = std::getenv("VELMORANT_RESET_STATE");
  if (reset != nullptr && std::string_view(reset) == "1") {
    core::log_line("VELMORANT_RESET_STATE=1: clearing persisted session before startup");
    (void)co_await kv->delete_(auth::kAuthSessionKey);
  }
  core::CapabilityResult<std::optional<core::Bytes>> got = co_await kv->get(auth::kAuthSessionKey);
  if (!got || !got.value()) co_return;
  const core::Bytes& bytes = *got.value();
  if (!auth::read_auth_session(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    core::log_line("startup: KV session blob failed deser; treating as absent");
    co_return;
  }
  core::log_line("startup: session found in KV, navigating to Home");
  state.update([](UIState& s) { s.route = Route::home(false); });
}

reactive::Node App(const AppOptions& options) {
  // 1. The state signal, for every component below.
  UIStateSignal state = reactive::use_signal([] { return UIState{}; });
  reactive::provide_context(state);
  reactive::provide_context(options);
  std::shared_ptr<CloseSave> close_save =
      reactive::use_hook([] { return std::make_shared<CloseSave>(); });
  reactive::provide_context(close_save);
  if (options.state_tap && !options.state_tap->signal) options.state_tap->signal = state;

  // 2. Boot mode shows only a placeholder and starts nothing else.
  if (updater::use_on_boot(reactive::consume_context<core::BootArgs>())) {
    return reactive::placeholder();
  }

  // 3. Restore a stored session, once.
  auto kv = reactive::consume_context<std::shared_ptr<core::KvStoreCapability>>();
  Started& startup = reactive::use_hook([] { return Started{}; });
  if (!startup.done) {
    startup.done = true;
    reactive::spawn(startup_task(state, kv));
  }

  // 4.
  const Route route = state.read().route;

  // 5. A hand-off quits the way a close does.
  auto app = reactive::consume_context<std::shared_ptr<core::AppCapability>>();
  updater::use_initiate_updater(
      [app, close_save, timers = &core::current_timer_runtime()] {
        return quit_task(app, close_save, timers);
      });

  // 6. The application menu, once.
  auto presentation = reactive::consume_context<std::shared_ptr<core::PresentationDispatcher>>();
  Started& menu = reactive::use_hook([] { return Started{}; });
  if (!menu.done) {
    menu.done = true;
    reactive::spawn(menu_task(presentation));
  }

  // 7. The application capability: taken at step 5.

  // 8. No window until the screens are known.
  const core::ScreenInfo* screens = core::use_list_screens();
  if (screens == nullptr) return reactive::suspended();

  // 9.
  return reactive::el("desktopnativeroot", {},
                      {window(window_for(route), screens->primary.safeArea, std::move(app),
                              close_save)});
}

}  // namespace app
