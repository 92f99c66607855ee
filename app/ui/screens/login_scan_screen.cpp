#include "app/ui/screens/login_scan_screen.h"

#include <utility>

#include "app/ui/styles.h"
#include "app/ui/ui_state.h"
#include "core/boundary/log.h"
#include "lib/reactive/hooks.h"

namespace app {
namespace {

flexbox::Style grow(float factor) {
  flexbox::Style s;
  s.flex_grow = factor;
  return s;
}

flexbox::Style content_style() {
  flexbox::Style s;
  s.flex_direction = flexbox::FlexDirection::Column;
  s.row_gap = 8;
  s.width = flexbox::Length::percent(100);
  s.align_items = flexbox::AlignItems::Center;
  s.justify_content = flexbox::JustifyContent::Center;
  return s;
}

flexbox::Style camera_box_style() {
  flexbox::Style s;
  s.width = flexbox::Length::points(280);
  s.height = flexbox::Length::points(280);
  s.align_self = flexbox::AlignSelf::Center;
  return s;
}

}  // namespace

reactive::Node LoginScanScreen() {
  auto state = reactive::consume_context<UIStateSignal>();

  auto on_scan_back = [state](reactive::Event&) {
    core::log_line("on_scan_back");
    state.update([](UIState& s) { s.route = Route::login(LoginStep::Entry); });
  };
  auto on_type_manually = [state](reactive::Event&) {
    core::log_line("on_type_manually");
    state.update([](UIState& s) { s.route = Route::login(LoginStep::Input); });
  };

  using core::SurfaceColor;
  return reactive::el(
      "nativeview",
      {layout(screen_root_style(flexbox::JustifyContent::FlexStart)),
       macos_surface(SurfaceColor::primary), ios_surface(SurfaceColor::primary)},
      {
          reactive::el("nativeview", {layout(grow(1))}),
          // Until the camera is offered, an empty box holds its place.
          reactive::el("nativeview", {layout(content_style())},
                       {reactive::el("nativeview", {layout(camera_box_style())})}),
          reactive::el(
              "nativeview", {layout(button_row_style())},
              {
                  reactive::el("nativebutton",
                               {reactive::static_attr("testId", "login-scan-back"),
                                reactive::static_attr("label", "back"),
                                layout(row_button_style()),
                                reactive::attr("macosIsBordered", false),
                                reactive::on("click", std::move(on_scan_back))}),
                  reactive::el("nativebutton",
                               {reactive::static_attr("testId", "login-scan-manual"),
                                reactive::static_attr("label", "Enter code manually"),
                                layout(row_button_style()), ios_surface(SurfaceColor::secondary),
                                rounded(8), reactive::on("click", std::move(on_type_manually))}),
              }),
          reactive::el("nativeview", {layout(grow(2))}),
      });
}

}  // namespace app
