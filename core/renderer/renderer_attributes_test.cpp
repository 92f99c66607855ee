// Attributes: which value of which attribute on which element makes which command, and the
// records (window sizes, debug colours) that attributes keep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/renderer/renderer.h"
#include "core/renderer/testing/command_text.h"
#include "core/renderer/testing/templates.h"

namespace core {
namespace {

using testing::element;
using testing::one_root;
using testing::typed;
using Lines = std::vector<std::string>;

// The commands of a batch other than frames.
Lines without_frames(const std::vector<RenderCommand>& batch) {
  Lines out;
  for (const auto& command : batch) {
    if (command.kind() != RenderCommandKind::applyLayout) {
      out.push_back(testing::command_text(command));
    }
  }
  return out;
}

TEST(RendererAttributes, DynamicValuesMakeTheCommandOfTheirTagAndName) {
  struct Case {
    const char* tag;
    const char* name;
    reactive::AttributeValue value;
    Lines sent;
  };
  const Case cases[] = {
      // Simple values become text.
      {"nativetext", "value", std::string("hi"), {"attributeNativeTextValue 1 \"hi\""}},
      // A shared text (a note's whole text) is text like any other.
      {"nativetextarea", "value", reactive::SharedText(std::string("note")),
       {"attributeNativeTextAreaValue 1 \"note\""}},
      {"nativetextarea", "value", reactive::SharedText(), {"attributeNativeTextAreaValue 1 \"\""}},
      {"nativetext", "borderRadius", reactive::SharedText(std::string("1")), {}},
      {"nativetext", "value", 1.0, {"attributeNativeTextValue 1 \"1\""}},
      {"nativetext", "value", 0.25, {"attributeNativeTextValue 1 \"0.25\""}},
      {"nativetext", "value", std::int64_t{-5}, {"attributeNativeTextValue 1 \"-5\""}},
      {"nativetext", "value", true, {"attributeNativeTextValue 1 \"true\""}},
      {"nativetext", "value", reactive::ListenerMark{}, {}},
      {"nativetext", "value", std::monostate{}, {}},
      {"nativetext", "value", typed(Color{}), {}},
      {"desktopnativewindow", "title", std::string("Home"),
       {"attributeDesktopNativeWindowTitle 1 \"Home\""}},
      {"desktopnativewindow", "initialx", 2.0, {"attributeDesktopNativeWindowInitialX 1 2"}},
      {"nativeview", "label", std::string("x"), {}},  // a button's attribute
      {"nativeview", "testId", std::string("x"), {}},
      // Typed attributes take only their own type.
      {"nativeview", "macosIsBordered", true,
       {"attributeNativeButtonMacosIsBordered 1 true"}},  // on any tag
      {"nativebutton", "macosIsBordered", std::string("true"), {}},
      {"nativeselect", "disabled", false, {"attributeNativeSelectDisabled 1 false"}},
      {"nativeselect", "disabled", std::string("true"), {}},  // text only when static
      {"nativetopbar", "desktopEmbedWindowControls", true,
       {"attributeNativeTopbarDesktopEmbedWindowControls 1 true"}},
      {"nativetopbaritem", "placement", typed(TopbarItemPlacement::leading),
       {"attributeNativeTopbarItemPlacement 1 case 2"}},
      {"nativetopbaritem", "role", typed(TopbarItemRole::destructive),
       {"attributeNativeTopbarItemRole 1 case 2"}},
      {"nativetopbaritem", "role", typed(TopbarItemPlacement::leading), {}},
      {"nativetopbaritem", "kind", typed(TopbarItemKind{TopbarItemKind::Label{"x"}}),
       {"attributeNativeTopbarItemKind 1 <record>"}},
      {"nativetopbaritem", "overflow",
       typed(TopbarItemOverflow{TopbarItemOverflow::Collapsible{3}}),
       {"attributeNativeTopbarItemOverflow 1 <record>"}},
      {"nativetopbaritem", "loading", true, {"attributeNativeTopbarItemLoading 1 true"}},
      {"nativetopbaritem", "disabled", std::string("true"), {}},
      {"nativetext", "borderRadius", typed(BorderRadius{1, 2, 3, 4}),
       {"attributeNativeTextBorderRadius 1 radius(1, 2, 3, 4)"}},
      {"nativetextarea", "borderRadius", typed(BorderRadius{5, 5, 5, 5}),
       {"attributeNativeTextAreaBorderRadius 1 radius(5, 5, 5, 5)"}},
      {"nativeselect", "borderRadius", typed(BorderRadius{}), {}},
      {"nativeview", "borderRadius", typed(Color{}), {}},
      {"nativebutton", "macosBackgroundColor", typed(Color{1, 2, 3, 4}),
       {"attributeNativeViewMacosBackgroundColor 1 #01020304"}},  // on any tag
      {"nativetextarea", "macosBackgroundSurface", typed(SurfaceColor::secondary),
       {"attributeNativeTextAreaMacosBackgroundSurface 1 case 2"}},
      {"nativebutton", "macosBackgroundSurface", typed(SurfaceColor::primary), {}},
      {"nativetextarea", "readOnly", true, {"attributeNativeTextAreaReadOnly 1 true"}},
      {"nativetextarea", "readOnly", std::string("true"), {}},
      {"nativeview", "readOnly", true, {}},
      {"nativeview", "layoutStyle", typed(flexbox::Style{}), {}},
  };
  LogCapture log;
  for (const Case& c : cases) {
    Renderer renderer;
    renderer.instantiate_root(one_root(element(c.tag)), 0, 9);  // id 1
    renderer.take_commands();
    renderer.apply_attribute(c.name, c.value, 9);
    EXPECT_EQ(without_frames(renderer.take_commands()), c.sent) << c.tag << " " << c.name;
  }
}

TEST(RendererAttributes, StaticTextsGoThroughTheSameTable) {
  struct Case {
    const char* tag;
    const char* name;
    const char* text;
    Lines sent;  // after the create command
  };
  const Case cases[] = {
      {"nativebutton", "label", "OK", {"attributeNativeButtonLabel 1 \"OK\""}},
      {"nativeselect", "disabled", "true", {"attributeNativeSelectDisabled 1 true"}},
      {"nativeselect", "disabled", "false", {"attributeNativeSelectDisabled 1 false"}},
      {"nativeselect", "disabled", "TRUE", {}},
      {"nativeview", "testId", "home", {}},
      {"nativebutton", "macosIsBordered", "true", {}},  // typed values never come from text
      {"mystery", "label", "x", {}},
      {"desktopnativewindow", "initialy", "-20", {"attributeDesktopNativeWindowInitialY 1 -20"}},
  };
  LogCapture log;
  for (const Case& c : cases) {
    Renderer renderer;
    renderer.instantiate_root(one_root(element(c.tag, {{c.name, c.text}})), 0, 9);
    Lines sent = without_frames(renderer.take_commands());
    ASSERT_FALSE(sent.empty());
    sent.erase(sent.begin());
    EXPECT_EQ(sent, c.sent) << c.tag << " " << c.name << "=" << c.text;
  }
}

TEST(RendererAttributes, WindowSizeFollowsTheInitialSizeAndResizes) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<double, double>> resizes;
    WindowSize size;
    std::size_t commands;  // geometry commands sent
  };
  const Case cases[] = {
      {"fresh", {}, {}, {800, 600}, 0},
      {"both", {{"initialwidth", "1200"}, {"initialheight", "800"}}, {}, {1200, 800}, 2},
      {"height only", {{"initialheight", "700"}}, {}, {800, 700}, 1},
      {"not a number", {{"initialwidth", "wide"}}, {}, {800, 600}, 0},
      {"not finite", {{"initialwidth", "inf"}, {"initialheight", "nan"}}, {}, {800, 600}, 0},
      {"too large", {{"initialwidth", "1e39"}}, {}, {800, 600}, 0},
      {"position only", {{"initialx", "10"}, {"initialy", "20"}}, {}, {800, 600}, 2},
      {"resized", {{"initialwidth", "1200"}}, {{1000.5, 700}}, {1000.5f, 700}, 1},
      {"bad resizes", {}, {{kInf, 700}, {-1, 700}, {700, std::nan("")}, {1e39, 5}},
       {800, 600}, 0},
  };
  LogCapture log;
  for (const Case& c : cases) {
    Renderer renderer;
    renderer.instantiate_root(one_root(element("desktopnativewindow", c.attributes)), 0, 9);
    for (const auto& [width, height] : c.resizes) renderer.set_window_size(1, width, height);
    EXPECT_EQ(renderer.window_size(1), c.size) << c.name;
    EXPECT_EQ(without_frames(renderer.take_commands()).size(), 1 + c.commands) << c.name;
  }
}

TEST(RendererAttributes, DebugLayoutColorIsRecordedForAnyNode) {
  struct Case {
    reactive::AttributeValue value;
    std::optional<Color> recorded;
  };
  const Case cases[] = {
      {std::string("#ff8000"), Color{255, 128, 0, 255}},
      {std::string("#ff800080"), Color{255, 128, 0, 128}},
      {std::string("#fff"), std::nullopt},
      {typed(Color{1, 2, 3, 4}), std::nullopt},
  };
  LogCapture log;
  for (const Case& c : cases) {
    Renderer renderer;
    renderer.instantiate_root(one_root(element("nativeview")), 0, 9);  // id 1
    renderer.apply_attribute("debug_layout_color", c.value, 9);
    renderer.apply_attribute("debug_layout_color", c.value, 50);  // unseen: id 2, no tag
    EXPECT_EQ(renderer.debug_color(1), c.recorded);
    EXPECT_EQ(renderer.debug_color(2), c.recorded);
    EXPECT_EQ(without_frames(renderer.take_commands()), (Lines{"createNativeView 1"}));
  }
}

}  // namespace
}  // namespace core
