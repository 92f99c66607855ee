#include "core/renderer/testing/command_text.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/renderer/number_text.h"

namespace core::testing {
namespace {

// In wire-tag order.
constexpr std::array<std::string_view, kLastRenderCommandKind> kKindNames{
    "addEventListener",
    "appendChildren",
    "applyLayout",
    "attributeNativeButtonBorderRadius",
    "attributeNativeButtonLabel",
    "attributeNativeCameraDeviceId",
    "attributeNativeSelectDisabled",
    "attributeNativeSelectOptions",
    "attributeNativeSelectValue",
    "attributeNativeSvgSvg",
    "attributeNativeTextBorderRadius",
    "attributeNativeTextValue",
    "attributeNativeTextAreaBorderRadius",
    "attributeNativeTextAreaPlaceholder",
    "attributeNativeTextAreaValue",
    "attributeNativeTopbarItemDisabled",
    "attributeNativeTopbarItemKind",
    "attributeNativeTopbarItemLoading",
    "attributeNativeTopbarItemOverflow",
    "attributeNativeTopbarItemPlacement",
    "attributeNativeTopbarItemRole",
    "attributeNativeViewBorderRadius",
    "createNativeButton",
    "createNativeCamera",
    "createNativeSelect",
    "createNativeSvg",
    "createNativeText",
    "createNativeTextArea",
    "createNativeTopbar",
    "createNativeTopbarItem",
    "createNativeView",
    "createPlaceholder",
    "createTextNode",
    "insertAfter",
    "insertBefore",
    "remove",
    "removeEventListener",
    "replaceWith",
    "setText",
    "debugLayoutInfo",
    "attributeDesktopNativeWindowInitialHeight",
    "attributeDesktopNativeWindowInitialWidth",
    "attributeDesktopNativeWindowInitialX",
    "attributeDesktopNativeWindowInitialY",
    "attributeDesktopNativeWindowParentWindowId",
    "attributeDesktopNativeWindowTitle",
    "attributeDesktopNativeWindowWindowId",
    "attributeNativeTopbarDesktopEmbedWindowControls",
    "createDesktopNativeRoot",
    "createDesktopNativeWindow",
    "attributeNativeButtonMacosIsBordered",
    "attributeNativeTextAreaMacosBackgroundSurface",
    "attributeNativeViewMacosBackgroundColor",
    "attributeNativeViewMacosBackgroundSurface",
    "attributeNativeTextAreaReadOnly",
};

std::string kind_name(RenderCommandKind kind) {
  return std::string(kKindNames[static_cast<std::size_t>(kind) - 1]);
}

std::string ids_text(const std::vector<ElementId>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

std::string color_text(const Color& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  return buf;
}

template <class T>
std::string value_text(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return "\"" + v + "\"";
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    return shortest_number(v);
  } else if constexpr (std::is_same_v<T, Color>) {
    return color_text(v);
  } else if constexpr (std::is_same_v<T, TextAreaValue>) {
    // The input sequence only when there is one, so that most expectations read as plain text.
    return "\"" + v.text + "\"" +
           (v.inputSequence != 0 ? " input " + std::to_string(v.inputSequence) : "");
  } else if constexpr (std::is_same_v<T, BorderRadius>) {
    return "radius(" + std::to_string(v.tl) + ", " + std::to_string(v.tr) + ", " +
           std::to_string(v.bl) + ", " + std::to_string(v.br) + ")";
  } else if constexpr (std::is_enum_v<T>) {
    return "case " + std::to_string(static_cast<int>(v));
  } else {
    return "<record>";
  }
}

}  // namespace

std::string command_text(const RenderCommand& command, bool with_node_ids) {
  const std::string name = kind_name(command.kind());
  return std::visit(
      [&](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, RenderCommand::AddEventListener> ||
                      std::is_same_v<C, RenderCommand::RemoveEventListener>) {
          return name + " " + std::to_string(c.id) + " kind " +
                 std::to_string(static_cast<int>(c.eventKind));
        } else if constexpr (std::is_same_v<C, RenderCommand::AppendChildren>) {
          return name + " " + std::to_string(c.parent) + " " + ids_text(c.children);
        } else if constexpr (std::is_same_v<C, RenderCommand::ApplyLayout>) {
          return name + " " + std::to_string(c.id) + " (" + shortest_number(c.x) + ", " +
                 shortest_number(c.y) + ") " + shortest_number(c.width) + "x" +
                 shortest_number(c.height);
        } else if constexpr (std::is_same_v<C, RenderCommand::CreateTextNode> ||
                             std::is_same_v<C, RenderCommand::SetText>) {
          return name + " " + std::to_string(c.id) + " " + value_text(c.text);
        } else if constexpr (std::is_same_v<C, RenderCommand::InsertAfter>) {
          return name + " " + std::to_string(c.parent) + " " + std::to_string(c.child) + " " +
                 std::to_string(c.after);
        } else if constexpr (std::is_same_v<C, RenderCommand::InsertBefore>) {
          return name + " " + std::to_string(c.parent) + " " + std::to_string(c.child) + " " +
                 std::to_string(c.before);
        } else if constexpr (std::is_same_v<C, RenderCommand::ReplaceWith>) {
          return name + " " + std::to_string(c.old) + " " + ids_text(c.newIds);
        } else if constexpr (std::is_same_v<C, RenderCommand::DebugLayoutInfo>) {
          return name + " " + std::to_string(c.elementId) + " node=" +
                 (with_node_ids ? std::to_string(c.layoutNodeId)
                                : std::string(c.layoutNodeId != 0 ? "yes" : "0")) +
                 " debug=" + std::to_string(c.debugId) + " " + color_text(c.debugColor);
        } else if constexpr (requires { typename C::ValueType; }) {
          return name + " " + std::to_string(c.id) + " " + value_text(c.value);
        } else {
          return name + " " + std::to_string(c.id);
        }
      },
      command.value);
}

std::vector<std::string> command_texts(const std::vector<RenderCommand>& batch,
                                       bool with_node_ids) {
  std::vector<std::string> out;
  out.reserve(batch.size());
  for (const auto& command : batch) out.push_back(command_text(command, with_node_ids));
  return out;
}

}  // namespace core::testing
