#include "core/boundary/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace core {
namespace {

using C = RenderCommand;
using E = ShellEvent;

constexpr ElementId kBigId = std::numeric_limits<ElementId>::max();

// One command of every kind, with values that show a swapped or narrowed field.
std::vector<RenderCommand> all_commands() {
  const BorderRadius radius{1, 2, 3, 4};
  return {
      C::AddEventListener{1, EventKind::qrDetected},
      C::AppendChildren{0, {2, 3, kBigId}},
      C::ApplyLayout{4, 0.5f, -1.25f, 320.75f, 1e-3f},
      C::AttributeNativeButtonBorderRadius{5, radius},
      C::AttributeNativeButtonLabel{6, "Sign out"},
      C::AttributeNativeCameraDeviceId{7, "0x1420000005ac8600"},
      C::AttributeNativeSelectDisabled{8, true},
      C::AttributeNativeSelectOptions{9, R"([{"value":"a","label":"Å"}])"},
      C::AttributeNativeSelectValue{10, "a"},
      C::AttributeNativeSvgSvg{11, "<svg viewBox=\"0 0 29 29\"></svg>"},
      C::AttributeNativeTextBorderRadius{12, {0, 0, 8, 8}},
      C::AttributeNativeTextValue{13, "Syncing…"},
      C::AttributeNativeTextAreaBorderRadius{14, {6, 6, 6, 6}},
      C::AttributeNativeTextAreaPlaceholder{15, "Write something"},
      C::AttributeNativeTextAreaValue{16, "line one\nline two 😀"},
      C::AttributeNativeTopbarItemDisabled{17, false},
      C::AttributeNativeTopbarItemKind{18, TopbarItemKind::Button{"Sync"}},
      C::AttributeNativeTopbarItemLoading{19, true},
      C::AttributeNativeTopbarItemOverflow{20, TopbarItemOverflow::Collapsible{3}},
      C::AttributeNativeTopbarItemPlacement{21, TopbarItemPlacement::trailing},
      C::AttributeNativeTopbarItemRole{22, TopbarItemRole::destructive},
      C::AttributeNativeViewBorderRadius{23, radius},
      C::CreateNativeButton{24},
      C::CreateNativeCamera{25},
      C::CreateNativeSelect{26},
      C::CreateNativeSvg{27},
      C::CreateNativeText{28},
      C::CreateNativeTextArea{29},
      C::CreateNativeTopbar{30},
      C::CreateNativeTopbarItem{31},
      C::CreateNativeView{32},
      C::CreatePlaceholder{33},
      C::CreateTextNode{34, ""},
      C::InsertAfter{0, 35, 36},
      C::InsertBefore{0, 37, 38},
      C::Remove{kBigId},
      C::RemoveEventListener{39, EventKind::topbarItemActivate},
      C::ReplaceWith{40, {41, 42}},
      C::SetText{43, "tab\tquote\""},
      C::DebugLayoutInfo{44, 1ull << 40, 7, Color{255, 0, 128, 64}},
      C::AttributeDesktopNativeWindowInitialHeight{45, 600.5},
      C::AttributeDesktopNativeWindowInitialWidth{46, 800},
      C::AttributeDesktopNativeWindowInitialX{47, -12.25},
      C::AttributeDesktopNativeWindowInitialY{48, 1e21},
      C::AttributeDesktopNativeWindowParentWindowId{49, "home"},
      C::AttributeDesktopNativeWindowTitle{50, "Velmorant"},
      C::AttributeDesktopNativeWindowWindowId{51, "profile"},
      C::AttributeNativeTopbarDesktopEmbedWindowControls{52, true},
      C::CreateDesktopNativeRoot{53},
      C::CreateDesktopNativeWindow{54},
      C::AttributeNativeButtonMacosIsBordered{55, false},
      C::AttributeNativeTextAreaMacosBackgroundSurface{56, SurfaceColor::secondary},
      C::AttributeNativeViewMacosBackgroundColor{57, Color{1, 2, 3, 4}},
      C::AttributeNativeViewMacosBackgroundSurface{58, SurfaceColor::primary},
      C::AttributeNativeTextAreaReadOnly{59, true},
  };
}

std::vector<ShellEvent> all_events() {
  return {
      E::CameraDeviceListChanged{},
      E::Change{3, "option-b"},
      E::Click{4},
      E::Close{kBigId},
      E::Input{6, "a note with ünïcode\nand a newline"},
      E::Popped{7},
      E::QrDetected{8, "velmorant://pair?session=00ff"},
      E::TopbarItemActivate{9},
      E::ScreensChanged{},
      E::WindowResize{10, 799.5, 600.25},
  };
}

template <class T>
void expect_round_trip(const T& value) {
  const Bytes bytes = encode(value);
  const auto back = decode<T>(bytes);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back.value(), value);
}

TEST(RenderCommandCodec, EveryKindRoundTrips) {
  const auto commands = all_commands();
  std::set<int> kinds;
  for (const auto& command : commands) {
    const int kind = static_cast<int>(command.kind());
    SCOPED_TRACE("kind " + std::to_string(kind));
    EXPECT_TRUE(kinds.insert(kind).second) << "kind listed twice";
    const Bytes bytes = encode(command);
    // The wire tag leads, as a signed 32-bit big-endian number.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[3], kind);
    expect_round_trip(command);
  }
  EXPECT_EQ(kinds.size(), static_cast<std::size_t>(kLastRenderCommandKind));
  expect_round_trip(commands);  // the whole batch as one list
}

TEST(ShellEventCodec, EveryCaseRoundTrips) {
  const auto events = all_events();
  ASSERT_EQ(events.size(), 10u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(events[i].kind()), i + 1);
    expect_round_trip(events[i]);
  }
}

TEST(RecordCodec, RoundTrips) {
  expect_round_trip(DialogResult{DialogResult::Actioned{DialogButtonId::destructive}});
  expect_round_trip(DialogResult{DialogResult::Cancelled{}});
  expect_round_trip(HttpCallbackResponse{});  // no response arrived
  expect_round_trip(HttpCallbackResponse{
      503, {{"content-type", "application/json"}, {"X-Latest-Version", "0.2.0"}}, {0, 255, 10}});
  const Screen laptop{{0, 0, 1512, 982}, {0, 38, 1512, 944}};
  expect_round_trip(ScreenInfo{laptop, {}});
  expect_round_trip(ScreenInfo{laptop, {{{-1920, 0, 1920, 1080}, {-1920, 25, 1920, 1055}}, laptop}});
  expect_round_trip(std::vector<AppMenuGroup>{
      {"Edit",
       {AppMenuItem::WellKnown{"Copy", AppMenuAction::editCopy, "c"}, AppMenuItem::Divider{},
        AppMenuItem::WellKnown{"Select All", AppMenuAction::editSelectAll, "a"}}},
      {"Window", {}}});
  expect_round_trip(std::vector<DialogButton>{{DialogButtonId::cancel, "Cancel"},
                                              {DialogButtonId::ok, "Sign out"}});
  expect_round_trip(std::vector<CameraDeviceInfo>{{"id-1", "FaceTime HD Camera"}});
  expect_round_trip(std::optional<std::string>{"id-1"});
  expect_round_trip(std::optional<Bytes>{Bytes{}});
  expect_round_trip(std::vector<std::string>{"--wait-for-pid-then-replace-and-run", "42", ""});
  expect_round_trip(CameraPermissionStatus::notYetAsked);
  expect_round_trip(SignatureVerdict::invalidEncoding);
  expect_round_trip(UnzipVerdict::ok);
  expect_round_trip(PresentationGroup::auth);
  expect_round_trip(Theme::auto_);
  expect_round_trip(TopbarItemKind{TopbarItemKind::Label{"Offline"}});
  expect_round_trip(TopbarItemKind{TopbarItemKind::Separator{}});
}

TEST(Codec, ExactBytes) {
  struct Case {
    const char* name;
    Bytes encoded;
    Bytes expected;
  };
  const Case cases[] = {
      {"empty batch is the count 0", encode(std::vector<RenderCommand>{}), {0, 0, 0, 0}},
      {"absent optional is one byte 0", encode(std::optional<Bytes>{}), {0}},
      {"present optional text", encode(std::optional<std::string>{"é"}),
       {1, 0, 0, 0, 2, 0xC3, 0xA9}},
      {"collapsible overflow with priority 3", encode(TopbarItemOverflow::Collapsible{3}),
       {0, 0, 0, 1, 3}},
      {"pinned overflow is the tag alone", encode(TopbarItemOverflow{TopbarItemOverflow::Pinned{}}),
       {0, 0, 0, 2}},
      {"corner radii in tl tr bl br order", encode(BorderRadius{1, 2, 3, 0x01020304}),
       {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3, 4}},
      {"colour in r g b a order", encode(Color{9, 8, 7, 6}), {9, 8, 7, 6}},
      {"frame values are 32-bit floats", encode(RenderCommand{C::ApplyLayout{0x0102, 1.0f, -2.0f, 0.5f, 0}}),
       {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 1, 2, 0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0}},
      {"window geometry is a 64-bit float",
       encode(RenderCommand{C::AttributeDesktopNativeWindowInitialWidth{1, 2.0}}),
       {0, 0, 0, 42, 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0, 0, 0, 0, 0, 0, 0}},
      {"bool attribute is one byte", encode(RenderCommand{C::AttributeNativeSelectDisabled{1, true}}),
       {0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {"insert carries parent 0 first", encode(RenderCommand{C::InsertBefore{0, 2, 3}}),
       {0, 0, 0, 35, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3}},
      {"click event", encode(ShellEvent{E::Click{5}}), {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 5}},
      {"event without fields is the tag alone", encode(ShellEvent{E::ScreensChanged{}}),
       {0, 0, 0, 9}},
      {"dialog result actioned ok", encode(DialogResult{DialogResult::Actioned{DialogButtonId::ok}}),
       {0, 0, 0, 1, 0, 0, 0, 3}},
      {"http response", encode(HttpCallbackResponse{0x01F4, {{"a", "b"}}, {7}}),
       {0x01, 0xF4, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 1, 'b', 0, 0, 0, 1, 7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.encoded, c.expected) << c.name;
  }
}

template <class T>
std::string rejection(const Bytes& bytes) {
  const auto r = decode<T>(bytes);
  return r.ok() ? "accepted" : r.error().message;
}

TEST(Codec, RejectsBadInput) {
  struct Case {
    const char* name;
    std::string (*decode)(const Bytes&);
    Bytes input;
    std::string error;
  };
  const Case cases[] = {
      {"event case 0", rejection<ShellEvent>, {0, 0, 0, 0}, "Invalid ShellEvent enum value: 0"},
      {"event case 11", rejection<ShellEvent>, {0, 0, 0, 11}, "Invalid ShellEvent enum value: 11"},
      {"event case -1", rejection<ShellEvent>, {0xFF, 0xFF, 0xFF, 0xFF},
       "Invalid ShellEvent enum value: -1"},
      {"dialog result case 3", rejection<DialogResult>, {0, 0, 0, 3},
       "Invalid DialogResult enum value: 3"},
      {"dialog button 4", rejection<DialogResult>, {0, 0, 0, 1, 0, 0, 0, 4},
       "Invalid DialogButtonId enum value: 4"},
      {"command tag 56", rejection<RenderCommand>, {0, 0, 0, 56, 0, 0, 0, 0, 0, 0, 0, 1},
       "Invalid RenderCommand enum value: 56"},
      {"event kind 10", rejection<RenderCommand>,
       {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10}, "Invalid EventKind enum value: 10"},
      {"overflow case 3", rejection<TopbarItemOverflow>, {0, 0, 0, 3},
       "Invalid TopbarItemOverflow enum value: 3"},
      {"verdict case 5", rejection<SignatureVerdict>, {0, 0, 0, 5},
       "Invalid SignatureVerdict enum value: 5"},
      {"one byte left over", rejection<ShellEvent>, {0, 0, 0, 9, 0}, "1 bytes left over"},
      {"empty input", rejection<ShellEvent>, {}, "unexpected end of input"},
      {"truncated status", rejection<HttpCallbackResponse>, {1}, "unexpected end of input"},
      {"negative text length", rejection<ShellEvent>,
       {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, "negative count: -1"},
      {"text longer than the input", rejection<std::string>, {0, 0, 0, 3, 'a', 'b'},
       "count 3 exceeds the 2 bytes that remain"},
      {"negative list count", rejection<std::vector<RenderCommand>>, {0x80, 0, 0, 0},
       "negative count: -2147483648"},
      {"batch count larger than the input", rejection<std::vector<RenderCommand>>,
       {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 1},
       "count 2147483647 exceeds the 12 bytes that remain"},
      {"id list count larger than the input", rejection<RenderCommand>,
       {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1},
       "count 2 exceeds the 8 bytes that remain"},
      {"bool byte 2", rejection<RenderCommand>, {0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 2},
       "Invalid bool value: 2"},
      {"optional tag 2", rejection<std::optional<std::string>>, {2}, "Invalid optional tag: 2"},
      {"overlong UTF-8 in an input event", rejection<ShellEvent>,
       {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0xC0, 0x80}, "invalid UTF-8 in text"},
      {"surrogate in a header name", rejection<HttpCallbackResponse>,
       {0, 200, 0, 0, 0, 1, 0, 0, 0, 3, 0xED, 0xA0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0},
       "invalid UTF-8 in text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.decode(c.input), c.error) << c.name;
  }
}

// Every proper prefix of a valid encoding is truncated input, and a valid encoding with one
// more byte has a byte left over; both are rejected whatever the position.
TEST(Codec, RejectsEveryTruncationAndTrailingByte) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string (*decode)(const Bytes&);
  };
  const Screen screen{{0, 0, 1, 1}, {0, 0, 1, 1}};
  std::vector<Case> cases = {
      {"batch of every command", encode(all_commands()), rejection<std::vector<RenderCommand>>},
      {"screen info", encode(ScreenInfo{screen, {screen}}), rejection<ScreenInfo>},
      {"http response", encode(HttpCallbackResponse{200, {{"k", "v"}}, {1, 2}}),
       rejection<HttpCallbackResponse>},
      {"dialog result", encode(DialogResult{DialogResult::Actioned{DialogButtonId::cancel}}),
       rejection<DialogResult>},
  };
  for (const auto& event : all_events()) {
    cases.push_back({"event", encode(event), rejection<ShellEvent>});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.decode(c.bytes), "accepted");
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      const Bytes prefix(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_NE(c.decode(prefix), "accepted") << "prefix of " << n << " bytes";
    }
    Bytes longer = c.bytes;
    longer.push_back(0);
    EXPECT_EQ(c.decode(longer), "1 bytes left over");
  }
}

}  // namespace
}  // namespace core
