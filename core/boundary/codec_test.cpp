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
      C::AttributeNativeTextAreaValue{16, {"line one\nline two 😀", 41}},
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
      E::Input{6, "a note with ünïcode\nand a newline", 41},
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

// The serialized form of every command, every event and every record, each written out by
// hand from the rules of the form: tags, widths, byte order, field order. A round trip cannot
// show a field moved in the list that both the writer and the reader walk; these bytes do.
// Fields of one type carry different values, so that two of them swapped show.
TEST(Codec, ExactBytes) {
  struct Case {
    const char* name;
    Bytes encoded;
    Bytes expected;
  };
  // Every command kind and every event case has its own row (counted below).
  std::set<int> command_kinds;
  std::set<int> event_cases;
  const auto command = [&](RenderCommand c) {
    command_kinds.insert(static_cast<int>(c.kind()));
    return encode(c);
  };
  const auto event = [&](ShellEvent e) {
    event_cases.insert(static_cast<int>(e.kind()));
    return encode(e);
  };
  const Screen screen{{1.0, 2.0, 3.0, 4.0}, {0.5, -1.0, -2.0, 0.25}};
  const Case cases[] = {
      {"empty batch is the count 0", encode(std::vector<RenderCommand>{}), {0, 0, 0, 0}},
      {"absent optional is one byte 0", encode(std::optional<Bytes>{}), {0}},
      {"present optional text", encode(std::optional<std::string>{"é"}),
       {1, 0, 0, 0, 2, 0xC3, 0xA9}},
      {"present optional bytes", encode(std::optional<Bytes>{Bytes{0, 0xFF}}),
       {1, 0, 0, 0, 2, 0, 0xFF}},
      {"list of texts", encode(std::vector<std::string>{"a", ""}),
       {0, 0, 0, 2, 0, 0, 0, 1, 'a', 0, 0, 0, 0}},
      {"collapsible overflow with priority 3", encode(TopbarItemOverflow::Collapsible{3}),
       {0, 0, 0, 1, 3}},
      {"pinned overflow is the tag alone", encode(TopbarItemOverflow{TopbarItemOverflow::Pinned{}}),
       {0, 0, 0, 2}},
      {"corner radii in tl tr bl br order", encode(BorderRadius{1, 2, 3, 0x01020304}),
       {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3, 4}},
      {"colour in r g b a order", encode(Color{9, 8, 7, 6}), {9, 8, 7, 6}},
      {"toolbar item button", encode(TopbarItemKind{TopbarItemKind::Button{"Go"}}),
       {0, 0, 0, 1, 0, 0, 0, 2, 'G', 'o'}},
      {"toolbar item label", encode(TopbarItemKind{TopbarItemKind::Label{"Off"}}),
       {0, 0, 0, 2, 0, 0, 0, 3, 'O', 'f', 'f'}},
      {"toolbar item separator", encode(TopbarItemKind{TopbarItemKind::Separator{}}),
       {0, 0, 0, 3}},

      // Commands, by wire tag.
      {"add event listener: id, kind",
       command(C::AddEventListener{1, EventKind::qrDetected}),
       {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8}},
      {"append children: parent, id list", command(C::AppendChildren{1, {2, 3}}),
       {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1,
        0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3}},
      {"frame values are 32-bit floats", command(C::ApplyLayout{0x0102, 1.0f, -2.0f, 0.5f, 0}),
       {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 1, 2,
        0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0}},
      {"button corner radii", command(C::AttributeNativeButtonBorderRadius{1, {2, 3, 4, 5}}),
       {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5}},
      {"button label", command(C::AttributeNativeButtonLabel{1, "OK"}),
       {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 'O', 'K'}},
      {"camera device id", command(C::AttributeNativeCameraDeviceId{1, "c"}),
       {0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 'c'}},
      {"bool attribute is one byte", command(C::AttributeNativeSelectDisabled{1, true}),
       {0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {"select options", command(C::AttributeNativeSelectOptions{1, "[]"}),
       {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, '[', ']'}},
      {"select value", command(C::AttributeNativeSelectValue{1, "v"}),
       {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 'v'}},
      {"svg document", command(C::AttributeNativeSvgSvg{1, "<g/>"}),
       {0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, '<', 'g', '/', '>'}},
      {"label corner radii", command(C::AttributeNativeTextBorderRadius{1, {2, 3, 4, 5}}),
       {0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5}},
      {"label text counts bytes, not characters", command(C::AttributeNativeTextValue{1, "é"}),
       {0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0xC3, 0xA9}},
      {"text area corner radii", command(C::AttributeNativeTextAreaBorderRadius{1, {2, 3, 4, 5}}),
       {0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5}},
      {"text area placeholder", command(C::AttributeNativeTextAreaPlaceholder{1, "p"}),
       {0, 0, 0, 14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 'p'}},
      {"text area value: id, text, 64-bit input sequence",
       command(C::AttributeNativeTextAreaValue{1, {"a\nb", 0x0102}}),
       {0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 'a', '\n', 'b',
        0, 0, 0, 0, 0, 0, 1, 2}},
      {"toolbar item disabled", command(C::AttributeNativeTopbarItemDisabled{1, true}),
       {0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {"toolbar item kind",
       command(C::AttributeNativeTopbarItemKind{1, TopbarItemKind::Button{"S"}}),
       {0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 'S'}},
      {"toolbar item loading", command(C::AttributeNativeTopbarItemLoading{1, false}),
       {0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"toolbar item overflow",
       command(C::AttributeNativeTopbarItemOverflow{1, TopbarItemOverflow::Collapsible{3}}),
       {0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 3}},
      {"toolbar item placement",
       command(C::AttributeNativeTopbarItemPlacement{1, TopbarItemPlacement::leading}),
       {0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2}},
      {"toolbar item role", command(C::AttributeNativeTopbarItemRole{1, TopbarItemRole::default_}),
       {0, 0, 0, 21, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"view corner radii", command(C::AttributeNativeViewBorderRadius{1, {2, 3, 4, 5}}),
       {0, 0, 0, 22, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5}},
      {"create button", command(C::CreateNativeButton{1}), {0, 0, 0, 23, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create camera", command(C::CreateNativeCamera{1}), {0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create select", command(C::CreateNativeSelect{1}), {0, 0, 0, 25, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create svg", command(C::CreateNativeSvg{1}), {0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create label", command(C::CreateNativeText{1}), {0, 0, 0, 27, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create text area", command(C::CreateNativeTextArea{1}),
       {0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create toolbar", command(C::CreateNativeTopbar{1}), {0, 0, 0, 29, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create toolbar item", command(C::CreateNativeTopbarItem{1}),
       {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create view", command(C::CreateNativeView{1}), {0, 0, 0, 31, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create placeholder", command(C::CreatePlaceholder{1}),
       {0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create text node: id, text", command(C::CreateTextNode{1, "t"}),
       {0, 0, 0, 33, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 't'}},
      {"insert after: parent, child, anchor", command(C::InsertAfter{0, 2, 3}),
       {0, 0, 0, 34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3}},
      {"insert carries parent 0 first", command(C::InsertBefore{0, 2, 3}),
       {0, 0, 0, 35, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3}},
      {"remove", command(C::Remove{1}), {0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"remove event listener: id, kind",
       command(C::RemoveEventListener{1, EventKind::topbarItemActivate}),
       {0, 0, 0, 37, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9}},
      {"replace with: old, id list", command(C::ReplaceWith{1, {2, 3}}),
       {0, 0, 0, 38, 0, 0, 0, 0, 0, 0, 0, 1,
        0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3}},
      {"set text: id, text", command(C::SetText{1, "s"}),
       {0, 0, 0, 39, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 's'}},
      {"debug layout info: element, 64-bit node, 32-bit debug id, colour",
       command(C::DebugLayoutInfo{1, 2, 3, Color{4, 5, 6, 7}}),
       {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 6, 7}},
      {"window initial height", command(C::AttributeDesktopNativeWindowInitialHeight{1, 0.5}),
       {0, 0, 0, 41, 0, 0, 0, 0, 0, 0, 0, 1, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0}},
      {"window geometry is a 64-bit float",
       command(C::AttributeDesktopNativeWindowInitialWidth{1, 2.0}),
       {0, 0, 0, 42, 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0, 0, 0, 0, 0, 0, 0}},
      {"window initial x", command(C::AttributeDesktopNativeWindowInitialX{1, -1.0}),
       {0, 0, 0, 43, 0, 0, 0, 0, 0, 0, 0, 1, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"window initial y", command(C::AttributeDesktopNativeWindowInitialY{1, 3.0}),
       {0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0x08, 0, 0, 0, 0, 0, 0}},
      {"window parent window id", command(C::AttributeDesktopNativeWindowParentWindowId{1, "h"}),
       {0, 0, 0, 45, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 'h'}},
      {"window title", command(C::AttributeDesktopNativeWindowTitle{1, "T"}),
       {0, 0, 0, 46, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 'T'}},
      {"window id", command(C::AttributeDesktopNativeWindowWindowId{1, "w"}),
       {0, 0, 0, 47, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 'w'}},
      {"toolbar embeds window controls",
       command(C::AttributeNativeTopbarDesktopEmbedWindowControls{1, true}),
       {0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {"create root", command(C::CreateDesktopNativeRoot{1}),
       {0, 0, 0, 49, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"create window", command(C::CreateDesktopNativeWindow{1}),
       {0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"bordered button", command(C::AttributeNativeButtonMacosIsBordered{1, true}),
       {0, 0, 0, 51, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {"text area background surface",
       command(C::AttributeNativeTextAreaMacosBackgroundSurface{1, SurfaceColor::secondary}),
       {0, 0, 0, 52, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2}},
      {"view background colour",
       command(C::AttributeNativeViewMacosBackgroundColor{1, Color{0x10, 0x20, 0x30, 0x40}}),
       {0, 0, 0, 53, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0x20, 0x30, 0x40}},
      {"view background surface",
       command(C::AttributeNativeViewMacosBackgroundSurface{1, SurfaceColor::primary}),
       {0, 0, 0, 54, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"text area read-only", command(C::AttributeNativeTextAreaReadOnly{1, true}),
       {0, 0, 0, 55, 0, 0, 0, 0, 0, 0, 0, 1, 1}},

      // Events, by case number.
      {"camera device list changed", event(E::CameraDeviceListChanged{}), {0, 0, 0, 1}},
      {"change: id, value", event(E::Change{1, "b"}),
       {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 'b'}},
      {"click event", event(E::Click{5}), {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 5}},
      {"close", event(E::Close{1}), {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"input: id, value, 64-bit sequence", event(E::Input{1, "ü", 0x0304}),
       {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0xC3, 0xBC, 0, 0, 0, 0, 0, 0, 3, 4}},
      {"popped", event(E::Popped{1}), {0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"qr detected: id, payload", event(E::QrDetected{1, "qr"}),
       {0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 'q', 'r'}},
      {"toolbar item activate", event(E::TopbarItemActivate{1}),
       {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"event without fields is the tag alone", event(E::ScreensChanged{}), {0, 0, 0, 9}},
      {"window resize: id, 64-bit width, 64-bit height", event(E::WindowResize{1, 2.0, 0.5}),
       {0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1,
        0x40, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0}},

      // The records and enumerations of the callback interfaces.
      {"dialog result actioned ok",
       encode(DialogResult{DialogResult::Actioned{DialogButtonId::ok}}),
       {0, 0, 0, 1, 0, 0, 0, 3}},
      {"dialog result cancelled", encode(DialogResult{DialogResult::Cancelled{}}), {0, 0, 0, 2}},
      {"dialog buttons: id, label",
       encode(std::vector<DialogButton>{{DialogButtonId::cancel, "No"},
                                        {DialogButtonId::destructive, "D"}}),
       {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 'N', 'o', 0, 0, 0, 2, 0, 0, 0, 1, 'D'}},
      {"http response", encode(HttpCallbackResponse{0x01F4, {{"a", "b"}}, {7}}),
       {0x01, 0xF4, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 1, 'b', 0, 0, 0, 1, 7}},
      {"no http response", encode(HttpCallbackResponse{}), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"screens: primary full and safe area as x y width height, then the others",
       encode(ScreenInfo{screen, {}}),
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0,
        0x40, 0x08, 0, 0, 0, 0, 0, 0, 0x40, 0x10, 0, 0, 0, 0, 0, 0,
        0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0,
        0xC0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0xD0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0}},
      {"menu groups: title, items; a divider, a well-known item",
       encode(std::vector<AppMenuGroup>{
           {"E", {AppMenuItem::Divider{},
                  AppMenuItem::WellKnown{"Q", AppMenuAction::quit, "q"}}}}),
       {0, 0, 0, 1, 0, 0, 0, 1, 'E', 0, 0, 0, 2, 0, 0, 0, 1,
        0, 0, 0, 2, 0, 0, 0, 1, 'Q', 0, 0, 0, 7, 0, 0, 0, 1, 'q'}},
      {"menu action", encode(AppMenuAction::windowZoom), {0, 0, 0, 10}},
      {"presentation group", encode(PresentationGroup::auth), {0, 0, 0, 2}},
      {"cameras: id, label", encode(std::vector<CameraDeviceInfo>{{"i", "L"}}),
       {0, 0, 0, 1, 0, 0, 0, 1, 'i', 0, 0, 0, 1, 'L'}},
      {"camera permission", encode(CameraPermissionStatus::noCamera), {0, 0, 0, 3}},
      {"signature verdict", encode(SignatureVerdict::valid), {0, 0, 0, 4}},
      {"unzip verdict", encode(UnzipVerdict::ok), {0, 0, 0, 2}},
      {"theme", encode(Theme::light), {0, 0, 0, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.encoded, c.expected) << c.name;
  }
  EXPECT_EQ(command_kinds.size(), static_cast<std::size_t>(kLastRenderCommandKind));
  EXPECT_EQ(event_cases.size(), 10u);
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
