#include "app/ui/screens/login_input_screen.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/auth/auth.h"
#include "app/ui/app_options.h"
#include "app/ui/styles.h"
#include "app/ui/ui_state.h"
#include "core/boundary/log.h"
#include "lib/reactive/hooks.h"

namespace app {
namespace {

async::Task<void> login_task(UIStateSignal state, std::string base_url, std::string code,
                             std::shared_ptr<core::HttpCapability> http,
                             std::shared_ptr<core::KvStoreCapability> kv,
                             std::shared_ptr<core::PresentationDispatcher> presentation) {
  std::optional<auth::AuthSession> stored =
      co_await auth::login(std::move(base_url), std::move(code), http, kv, presentation);
  state.update([](UIState& s) { s.input_login_in_flight = false; });
  if (stored) {
    state.update([](UIState& s) {
      s.code_input.clear();
      s.route = Route::home(false);
    });
  }
}

async::Task<void> invalid_code_task(std::shared_ptr<core::PresentationDispatcher> presentation) {
  co_await auth::show_login_failed(std::move(presentation), kInvalidCodeMessage);
}

// `text` without the spaces, tabs and line breaks before and after it: what a code copied from
// a terminal or a chat carries around it.
std::string without_surrounding_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

flexbox::Style code_field_style() {
  flexbox::Style s;
  s.width = flexbox::Length::percent(100);
  s.height = flexbox::Length::points(36);
  return s;
}

}  // namespace

reactive::Node LoginInputScreen() {
  auto state = reactive::consume_context<UIStateSignal>();
  reactive::use_on_unmount([state] {
    if (state.peek().input_login_in_flight) {
      state.update([](UIState& s) { s.input_login_in_flight = false; });
    }
  });
  const UIState& now = state.read();
  const bool in_flight = now.input_login_in_flight;
  std::string code = now.code_input;

  auto on_code_input = [state](reactive::Event& event) {
    std::string text = event.text();
    state.update([&](UIState& s) { s.code_input = std::move(text); });
  };
  auto on_input_back = [state](reactive::Event&) {
    core::log_line("on_input_back");
    state.update([](UIState& s) { s.route = Route::login(LoginStep::Scan); });
  };
  auto on_input_login = [state](reactive::Event&) {
    if (state.peek().input_login_in_flight) return;
    core::log_line("on_input_login");
    std::string typed = without_surrounding_blanks(state.peek().code_input);
    auto presentation = reactive::consume_context<std::shared_ptr<core::PresentationDispatcher>>();
    if (!auth::is_session_id(typed)) {
      reactive::spawn(invalid_code_task(std::move(presentation)));
      return;
    }
    state.update([](UIState& s) { s.input_login_in_flight = true; });
    reactive::spawn(login_task(state,
                               reactive::consume_context<AppOptions>().service_base_url,
                               std::move(typed),
                               reactive::consume_context<std::shared_ptr<core::HttpCapability>>(),
                               reactive::consume_context<std::shared_ptr<core::KvStoreCapability>>(),
                               std::move(presentation)));
  };

  using core::SurfaceColor;
  return reactive::el(
      "nativeview",
      {layout(screen_root_style(flexbox::JustifyContent::Center)),
       macos_surface(SurfaceColor::primary), ios_surface(SurfaceColor::primary),
       reactive::static_attr("keyboardDismiss", "interactive")},
      {
          reactive::el("nativetextarea",
                       {layout(code_field_style()), macos_surface(SurfaceColor::secondary),
                        ios_surface(SurfaceColor::secondary), rounded(8),
                        reactive::static_attr("testId", "login-input-code"),
                        reactive::static_attr("keyboardDismiss", "interactive"),
                        reactive::static_attr("placeholder", "code"),
                        reactive::attr("value", std::move(code)),
                        reactive::on("input", std::move(on_code_input))}),
          reactive::el(
              "nativeview", {layout(button_row_style())},
              {
                  reactive::el("nativebutton",
                               {layout(row_button_style()),
                                reactive::static_attr("testId", "login-input-back"),
                                reactive::static_attr("label", "back"),
                                reactive::attr("macosIsBordered", false),
                                reactive::on("click", std::move(on_input_back))}),
                  reactive::el("nativebutton",
                               {layout(row_button_style()), ios_surface(SurfaceColor::secondary),
                                rounded(8), reactive::static_attr("testId", "login-input-login"),
                                reactive::attr("label", in_flight ? "loading ..." : "Login"),
                                reactive::on("click", std::move(on_input_login))}),
              }),
      });
}

}  // namespace app
