// Which template attribute of which element tag becomes which attribute command, and the
// name under which the shell's element receives its value. One table, read by the core's
// renderer (tag + attribute name -> command) and by the shell (command -> element name).
#pragma once

#include <array>
#include <string_view>

#include "core/boundary/render_command.h"

namespace core {

// What an attribute's value must be for it to make a command.
enum class AttributeValueType {
  text,        // text; a dynamic value of another simple kind is turned into text first
  numberText,  // text holding a number, sent as a 64-bit float; text that does not parse makes
               // no command
  boolean,     // typed: bool
  boolOrText,  // typed: bool, or the static text "true" or "false"
  borderRadius,
  color,
  surfaceColor,
  topbarItemKind,
  topbarItemPlacement,
  topbarItemOverflow,
  topbarItemRole,
};

struct AttributeRow {
  // The element tag; kAnyTag for the two typed attributes that make their command whatever the
  // element's tag.
  std::string_view tag;
  std::string_view name;  // the template attribute's name
  AttributeValueType type;
  RenderCommandKind command;
  // The name under which the shell's element receives the value; empty where the element
  // handles the command in a hook of its own.
  std::string_view shell_name;
};

inline constexpr std::string_view kAnyTag = "*";

// Attributes that make no command but that the renderer reads.
inline constexpr std::string_view kLayoutStyleAttribute = "layoutStyle";
inline constexpr std::string_view kDebugLayoutColorAttribute = "debug_layout_color";
// Names an element for tests (Renderer::elements_with_test_id).
inline constexpr std::string_view kTestIdAttribute = "testId";

inline constexpr std::array<AttributeRow, 34> kAttributeTable{{
    // clang-format off
    {"nativebutton", "label", AttributeValueType::text, RenderCommandKind::attributeNativeButtonLabel, "label"},
    {"nativebutton", "macosIsBordered", AttributeValueType::boolean, RenderCommandKind::attributeNativeButtonMacosIsBordered, "is_bordered"},
    {"nativebutton", "borderRadius", AttributeValueType::borderRadius, RenderCommandKind::attributeNativeButtonBorderRadius, "border_radius"},
    {"nativecamera", "deviceId", AttributeValueType::text, RenderCommandKind::attributeNativeCameraDeviceId, "device_id"},
    {"nativeselect", "options", AttributeValueType::text, RenderCommandKind::attributeNativeSelectOptions, "options"},
    {"nativeselect", "value", AttributeValueType::text, RenderCommandKind::attributeNativeSelectValue, "value"},
    {"nativeselect", "disabled", AttributeValueType::boolOrText, RenderCommandKind::attributeNativeSelectDisabled, "disabled"},
    {"nativesvg", "svg", AttributeValueType::text, RenderCommandKind::attributeNativeSvgSvg, "svg"},
    {"nativetext", "value", AttributeValueType::text, RenderCommandKind::attributeNativeTextValue, "value"},
    {"nativetext", "borderRadius", AttributeValueType::borderRadius, RenderCommandKind::attributeNativeTextBorderRadius, "border_radius"},
    {"nativetextarea", "value", AttributeValueType::text, RenderCommandKind::attributeNativeTextAreaValue, "value"},
    {"nativetextarea", "placeholder", AttributeValueType::text, RenderCommandKind::attributeNativeTextAreaPlaceholder, "placeholder"},
    {"nativetextarea", "borderRadius", AttributeValueType::borderRadius, RenderCommandKind::attributeNativeTextAreaBorderRadius, "border_radius"},
    {"nativetextarea", "macosBackgroundSurface", AttributeValueType::surfaceColor, RenderCommandKind::attributeNativeTextAreaMacosBackgroundSurface, "background_surface"},
    {"nativetextarea", "readOnly", AttributeValueType::boolean, RenderCommandKind::attributeNativeTextAreaReadOnly, "read_only"},
    {"nativetopbar", "desktopEmbedWindowControls", AttributeValueType::boolean, RenderCommandKind::attributeNativeTopbarDesktopEmbedWindowControls, "desktopEmbedWindowControls"},
    {"nativetopbaritem", "kind", AttributeValueType::topbarItemKind, RenderCommandKind::attributeNativeTopbarItemKind, ""},
    {"nativetopbaritem", "placement", AttributeValueType::topbarItemPlacement, RenderCommandKind::attributeNativeTopbarItemPlacement, ""},
    {"nativetopbaritem", "overflow", AttributeValueType::topbarItemOverflow, RenderCommandKind::attributeNativeTopbarItemOverflow, ""},
    {"nativetopbaritem", "role", AttributeValueType::topbarItemRole, RenderCommandKind::attributeNativeTopbarItemRole, ""},
    {"nativetopbaritem", "disabled", AttributeValueType::boolean, RenderCommandKind::attributeNativeTopbarItemDisabled, "disabled"},
    {"nativetopbaritem", "loading", AttributeValueType::boolean, RenderCommandKind::attributeNativeTopbarItemLoading, "loading"},
    {"nativeview", "borderRadius", AttributeValueType::borderRadius, RenderCommandKind::attributeNativeViewBorderRadius, "border_radius"},
    {"nativeview", "macosBackgroundColor", AttributeValueType::color, RenderCommandKind::attributeNativeViewMacosBackgroundColor, "background_color"},
    {"nativeview", "macosBackgroundSurface", AttributeValueType::surfaceColor, RenderCommandKind::attributeNativeViewMacosBackgroundSurface, "background_surface"},
    {"desktopnativewindow", "title", AttributeValueType::text, RenderCommandKind::attributeDesktopNativeWindowTitle, "title"},
    {"desktopnativewindow", "windowid", AttributeValueType::text, RenderCommandKind::attributeDesktopNativeWindowWindowId, "window_id"},
    {"desktopnativewindow", "parentwindowid", AttributeValueType::text, RenderCommandKind::attributeDesktopNativeWindowParentWindowId, "parent_window_id"},
    {"desktopnativewindow", "initialx", AttributeValueType::numberText, RenderCommandKind::attributeDesktopNativeWindowInitialX, "initial_x"},
    {"desktopnativewindow", "initialy", AttributeValueType::numberText, RenderCommandKind::attributeDesktopNativeWindowInitialY, "initial_y"},
    {"desktopnativewindow", "initialwidth", AttributeValueType::numberText, RenderCommandKind::attributeDesktopNativeWindowInitialWidth, "initial_width"},
    {"desktopnativewindow", "initialheight", AttributeValueType::numberText, RenderCommandKind::attributeDesktopNativeWindowInitialHeight, "initial_height"},
    // Typed attributes that make their command on an element of any tag (the templates set
    // them only on "nativebutton" and "nativeview").
    {kAnyTag, "macosIsBordered", AttributeValueType::boolean, RenderCommandKind::attributeNativeButtonMacosIsBordered, "is_bordered"},
    {kAnyTag, "macosBackgroundColor", AttributeValueType::color, RenderCommandKind::attributeNativeViewMacosBackgroundColor, "background_color"},
    // clang-format on
}};

// The row for attribute `name` on an element of `tag`: the tag's own row first, then a row
// for any tag; nullptr when the attribute makes no command.
constexpr const AttributeRow* find_attribute(std::string_view tag, std::string_view name) {
  const AttributeRow* any = nullptr;
  for (const auto& row : kAttributeTable) {
    if (row.name != name) continue;
    if (row.tag == tag) return &row;
    if (row.tag == kAnyTag && any == nullptr) any = &row;
  }
  return any;
}

// The first row that makes `command`; nullptr for a command that is no attribute command.
// Every row of one command has the same shell name and value type.
constexpr const AttributeRow* find_attribute_for_command(RenderCommandKind command) {
  for (const auto& row : kAttributeTable) {
    if (row.command == command) return &row;
  }
  return nullptr;
}

}  // namespace core
