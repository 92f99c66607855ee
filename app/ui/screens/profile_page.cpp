#include "app/ui/screens/profile_page.h"

#include <cstdint>
#include <utility>

#include "app/pairing/profile_code.h"
#include "app/ui/styles.h"
#include "lib/reactive/hooks.h"

namespace app {
namespace {

flexbox::Style page_style() {
  flexbox::Style s;
  s.flex_direction = flexbox::FlexDirection::Column;
  s.padding = flexbox::Edges<float>::all(24);
  s.row_gap = 16;
  s.column_gap = 0;
  s.width = flexbox::Length::percent(100);
  s.height = flexbox::Length::percent(100);
  s.align_items = flexbox::AlignItems::Center;
  s.justify_content = flexbox::JustifyContent::FlexStart;
  return s;
}

flexbox::Style sized(float width, float height) {
  flexbox::Style s;
  s.width = flexbox::Length::points(width);
  s.height = flexbox::Length::points(height);
  return s;
}

flexbox::Style card_style() {
  flexbox::Style s;
  s.flex_direction = flexbox::FlexDirection::Column;
  s.padding = flexbox::Edges<float>{16, 8, 16, 8};
  s.align_items = flexbox::AlignItems::Center;
  return s;
}

}  // namespace

async::Task<void> copy_code_task(UIStateSignal state,
                                 std::shared_ptr<core::ClipboardCapability> clipboard,
                                 std::string text) {
  const auto written = co_await clipboard->write_text(std::move(text));
  const std::uint8_t status = written.ok() ? 1 : 2;
  state.update([status](UIState& s) { s.copy_status = status; });
}

reactive::Node ProfilePage(const std::string& session) {
  auto state = reactive::consume_context<UIStateSignal>();
  // The page renders again only when the copy status changes (its parent renders it again
  // when the session changes), and the QR code is encoded again only for a new session: a
  // keystroke in the note does neither.
  auto copy_status = reactive::use_memo([state] { return state.read().copy_status; });
  auto& qr = reactive::use_hook([] { return pairing::PairingQrMemo(); });
  const std::string& svg = qr.svg_for(session);

  auto on_copy_code = [state, text = session](reactive::Event&) {
    reactive::spawn(copy_code_task(
        state, reactive::consume_context<std::shared_ptr<core::ClipboardCapability>>(), text));
  };

  using core::SurfaceColor;
  reactive::Node code_section =
      !pairing::code_section_shown(session)
          ? reactive::placeholder()
          : reactive::fragment({
                reactive::el(
                    "nativeview",
                    {layout(card_style()), rounded(12), macos_surface(SurfaceColor::secondary),
                     ios_surface(SurfaceColor::secondary)},
                    {reactive::el("nativetext",
                                  {reactive::static_attr("testId", "profile-pairing-code"),
                                   layout(sized(208, 54)), reactive::attr("value", session)})}),
                reactive::el("nativebutton",
                             {reactive::static_attr("testId", "profile-copy-button"),
                              reactive::static_attr("label", "Copy code"), layout(sized(240, 36)),
                              rounded(8), ios_surface(SurfaceColor::secondary),
                              reactive::on("click", std::move(on_copy_code))}),
                reactive::el("nativetext",
                             {reactive::static_attr("testId", "profile-copy-status"),
                              layout(sized(240, 20)),
                              reactive::attr("value", std::string(pairing::copy_status_text(
                                                          copy_status.read())))}),
            });
  return reactive::el("nativeview",
                      {layout(page_style()), macos_surface(SurfaceColor::primary),
                       ios_surface(SurfaceColor::primary)},
                      {
                          reactive::el("nativesvg",
                                       {layout(sized(240, 240)), reactive::attr("svg", svg)}),
                          std::move(code_section),
                      });
}

}  // namespace app
