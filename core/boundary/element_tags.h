// The element tags that component templates use, and the command that creates each.
#pragma once

#include <array>
#include <string_view>

#include "core/boundary/render_command.h"

namespace core {

struct ElementTagRow {
  std::string_view tag;
  RenderCommandKind create;
  // Root tags never get a layout style and are never attached as layout children.
  bool root = false;
};

// The tag of a window element, which the renderer treats apart (its own layout root).
inline constexpr std::string_view kWindowTag = "desktopnativewindow";

inline constexpr std::array<ElementTagRow, 12> kElementTags{{
    {"desktopnativeroot", RenderCommandKind::createDesktopNativeRoot, true},
    {kWindowTag, RenderCommandKind::createDesktopNativeWindow, true},
    {"nativeview", RenderCommandKind::createNativeView},
    {"nativetext", RenderCommandKind::createNativeText},
    {"nativetextarea", RenderCommandKind::createNativeTextArea},
    {"nativebutton", RenderCommandKind::createNativeButton},
    {"nativeselect", RenderCommandKind::createNativeSelect},
    {"nativesvg", RenderCommandKind::createNativeSvg},
    {"nativecamera", RenderCommandKind::createNativeCamera},
    {"nativetopbar", RenderCommandKind::createNativeTopbar},
    {"nativetopbaritem", RenderCommandKind::createNativeTopbarItem},
    // Recognised as a root but shown as a placeholder; no template of this program uses it.
    {"mobilenativeroot", RenderCommandKind::createPlaceholder, true},
}};

// The row of `tag`; any tag not in the table is a placeholder that is not a root.
constexpr ElementTagRow element_tag(std::string_view tag) {
  for (const auto& row : kElementTags) {
    if (row.tag == tag) return row;
  }
  return {tag, RenderCommandKind::createPlaceholder, false};
}

}  // namespace core
