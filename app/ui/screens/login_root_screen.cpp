#include "app/ui/screens/login_root_screen.h"

#include <memory>
#include <utility>

#include "app/auth/auth.h"
#include "app/notes/persist.h"
#include "app/notes/record.h"
#include "app/ui/styles.h"
#include "app/ui/ui_state.h"
#include "core/boundary/log.h"
#include "lib/reactive/hooks.h"

namespace app {
namespace {

async::Task<void> new_session_task(UIStateSignal state,
                                   std::shared_ptr<core::KvStoreCapability> kv,
                                   std::shared_ptr<core::PresentationDispatcher> presentation) {
  std::optional<auth::AuthSession> made = co_await auth::signup(kv, presentation);
  if (made) {
    // A session made here has no note anywhere yet: its note is the empty one, stored now so
    // that the home screen shows it, editable at once, without waiting for the service. Should
    // the save fail, the home screen waits for the service's answer instead.
    notes::NoteRecord empty;
    (void)co_await notes::save_note(kv, made->session, std::move(empty));
  }
  state.update([](UIState& s) { s.signup_in_flight = false; });
  if (made) state.update([](UIState& s) { s.route = Route::home(false); });
}

flexbox::Style button_style() {
  flexbox::Style s;
  s.width = flexbox::Length::percent(100);
  s.height = flexbox::Length::points(36);
  return s;
}

}  // namespace

reactive::Node LoginRootScreen() {
  auto state = reactive::consume_context<UIStateSignal>();
  reactive::use_on_unmount([state] {
    if (state.peek().signup_in_flight) {
      state.update([](UIState& s) { s.signup_in_flight = false; });
    }
  });
  const bool in_flight = state.read().signup_in_flight;

  auto on_login_to_scan = [state](reactive::Event&) {
    core::log_line("on_login_to_scan");
    state.update([](UIState& s) { s.route = Route::login(LoginStep::Scan); });
  };
  auto on_start_with_new_session = [state](reactive::Event&) {
    if (state.peek().signup_in_flight) return;
    core::log_line("on_start_with_new_session");
    state.update([](UIState& s) { s.signup_in_flight = true; });
    reactive::spawn(new_session_task(
        state, reactive::consume_context<std::shared_ptr<core::KvStoreCapability>>(),
        reactive::consume_context<std::shared_ptr<core::PresentationDispatcher>>()));
  };

  using core::SurfaceColor;
  return reactive::el(
      "nativeview",
      {layout(screen_root_style(flexbox::JustifyContent::Center)),
       macos_surface(SurfaceColor::primary), ios_surface(SurfaceColor::primary)},
      {
          reactive::el("nativebutton",
                       {reactive::static_attr("testId", "login-root-login"),
                        reactive::static_attr("label", "Login"), layout(button_style()),
                        ios_surface(SurfaceColor::secondary), rounded(8),
                        reactive::on("click", std::move(on_login_to_scan))}),
          reactive::el("nativebutton",
                       {reactive::static_attr("testId", "login-root-start-without-auth"),
                        layout(button_style()),
                        reactive::attr("label", in_flight ? "loading ..." : "Start with new session"),
                        reactive::attr("macosIsBordered", false),
                        reactive::on("click", std::move(on_start_with_new_session))}),
      });
}

}  // namespace app
