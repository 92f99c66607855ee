// RenderCommand: one instruction from the core's renderer to the shell. A value type.
//
// A batch is a std::vector<RenderCommand>, applied in list order. Each command is one of 54
// small structs, held in a std::variant declared in wire-tag order, so `kind()` (the wire tag)
// is the variant index plus one. Build one from its struct:
//
//   batch.push_back(RenderCommand::CreateNativeButton{id});
//   batch.push_back(RenderCommand::AttributeNativeButtonLabel{id, "OK"});
//
// and take it apart with `kind()` plus `get_if<T>()`, or with std::visit over `value`.
//
// Element ids are unsigned 64-bit numbers handed out from 1 upward by the renderer and never
// reused; id 0 is the root container, which no command creates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/boundary/event_kind.h"
#include "core/boundary/style.h"
#include "core/boundary/sum_type.h"

namespace core {

using ElementId = std::uint64_t;

// The root container: parent of the top-level nodes, never created by a command.
inline constexpr ElementId kRootContainerId = 0;

// The wire tag of each command.
enum class RenderCommandKind : std::int32_t {
  addEventListener = 1,
  appendChildren = 2,
  applyLayout = 3,
  attributeNativeButtonBorderRadius = 4,
  attributeNativeButtonLabel = 5,
  attributeNativeCameraDeviceId = 6,
  attributeNativeSelectDisabled = 7,
  attributeNativeSelectOptions = 8,
  attributeNativeSelectValue = 9,
  attributeNativeSvgSvg = 10,
  attributeNativeTextBorderRadius = 11,
  attributeNativeTextValue = 12,
  attributeNativeTextAreaBorderRadius = 13,
  attributeNativeTextAreaPlaceholder = 14,
  attributeNativeTextAreaValue = 15,
  attributeNativeTopbarItemDisabled = 16,
  attributeNativeTopbarItemKind = 17,
  attributeNativeTopbarItemLoading = 18,
  attributeNativeTopbarItemOverflow = 19,
  attributeNativeTopbarItemPlacement = 20,
  attributeNativeTopbarItemRole = 21,
  attributeNativeViewBorderRadius = 22,
  createNativeButton = 23,
  createNativeCamera = 24,
  createNativeSelect = 25,
  createNativeSvg = 26,
  createNativeText = 27,
  createNativeTextArea = 28,
  createNativeTopbar = 29,
  createNativeTopbarItem = 30,
  createNativeView = 31,
  createPlaceholder = 32,
  createTextNode = 33,
  insertAfter = 34,
  insertBefore = 35,
  remove = 36,
  removeEventListener = 37,
  replaceWith = 38,
  setText = 39,
  debugLayoutInfo = 40,
  attributeDesktopNativeWindowInitialHeight = 41,
  attributeDesktopNativeWindowInitialWidth = 42,
  attributeDesktopNativeWindowInitialX = 43,
  attributeDesktopNativeWindowInitialY = 44,
  attributeDesktopNativeWindowParentWindowId = 45,
  attributeDesktopNativeWindowTitle = 46,
  attributeDesktopNativeWindowWindowId = 47,
  attributeNativeTopbarDesktopEmbedWindowControls = 48,
  createDesktopNativeRoot = 49,
  createDesktopNativeWindow = 50,
  attributeNativeButtonMacosIsBordered = 51,
  attributeNativeTextAreaMacosBackgroundSurface = 52,
  attributeNativeViewMacosBackgroundColor = 53,
  attributeNativeViewMacosBackgroundSurface = 54,
  attributeNativeTextAreaReadOnly = 55,
};

inline constexpr std::int32_t kLastRenderCommandKind = 55;

// The value of a text area's "value" command: the whole text, and the `sequence` of the last
// `input` event of that text area that the core had handled when it made the command (0 when
// none), so that the text area can tell a value made before its newest typing reached the
// core from a change of the core's own.
struct TextAreaValue {
  std::string text;
  std::uint64_t inputSequence = 0;
  bool operator==(const TextAreaValue&) const = default;
};

// An attribute command: the element `id` gets the complete new `value`.
template <RenderCommandKind K, class T>
struct AttributeCommand {
  static constexpr RenderCommandKind kind = K;
  using ValueType = T;

  ElementId id = 0;
  T value{};

  bool operator==(const AttributeCommand&) const = default;
};

// A create command: a new node of the kind the command names, with the id `id`.
template <RenderCommandKind K>
struct CreateCommand {
  static constexpr RenderCommandKind kind = K;

  ElementId id = 0;

  bool operator==(const CreateCommand&) const = default;
};

struct RenderCommand {
  using K = RenderCommandKind;

  // The element now has a listener of `eventKind`.
  struct AddEventListener {
    static constexpr K kind = K::addEventListener;
    ElementId id = 0;
    EventKind eventKind = EventKind::click;
    bool operator==(const AddEventListener&) const = default;
  };
  // Attach `children`, in order, as the last children of `parent` (0: the root container).
  struct AppendChildren {
    static constexpr K kind = K::appendChildren;
    ElementId parent = 0;
    std::vector<ElementId> children;
    bool operator==(const AppendChildren&) const = default;
  };
  // The element's frame relative to its layout parent.
  struct ApplyLayout {
    static constexpr K kind = K::applyLayout;
    ElementId id = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const ApplyLayout&) const = default;
  };
  using AttributeNativeButtonBorderRadius =
      AttributeCommand<K::attributeNativeButtonBorderRadius, BorderRadius>;
  using AttributeNativeButtonLabel = AttributeCommand<K::attributeNativeButtonLabel, std::string>;
  using AttributeNativeCameraDeviceId =
      AttributeCommand<K::attributeNativeCameraDeviceId, std::string>;
  using AttributeNativeSelectDisabled = AttributeCommand<K::attributeNativeSelectDisabled, bool>;
  // The options as a JSON array of objects with the keys "value" and "label".
  using AttributeNativeSelectOptions =
      AttributeCommand<K::attributeNativeSelectOptions, std::string>;
  using AttributeNativeSelectValue = AttributeCommand<K::attributeNativeSelectValue, std::string>;
  using AttributeNativeSvgSvg = AttributeCommand<K::attributeNativeSvgSvg, std::string>;
  using AttributeNativeTextBorderRadius =
      AttributeCommand<K::attributeNativeTextBorderRadius, BorderRadius>;
  using AttributeNativeTextValue = AttributeCommand<K::attributeNativeTextValue, std::string>;
  using AttributeNativeTextAreaBorderRadius =
      AttributeCommand<K::attributeNativeTextAreaBorderRadius, BorderRadius>;
  using AttributeNativeTextAreaPlaceholder =
      AttributeCommand<K::attributeNativeTextAreaPlaceholder, std::string>;
  using AttributeNativeTextAreaValue =
      AttributeCommand<K::attributeNativeTextAreaValue, TextAreaValue>;
  using AttributeNativeTopbarItemDisabled =
      AttributeCommand<K::attributeNativeTopbarItemDisabled, bool>;
  using AttributeNativeTopbarItemKind =
      AttributeCommand<K::attributeNativeTopbarItemKind, TopbarItemKind>;
  using AttributeNativeTopbarItemLoading =
      AttributeCommand<K::attributeNativeTopbarItemLoading, bool>;
  using AttributeNativeTopbarItemOverflow =
      AttributeCommand<K::attributeNativeTopbarItemOverflow, TopbarItemOverflow>;
  using AttributeNativeTopbarItemPlacement =
      AttributeCommand<K::attributeNativeTopbarItemPlacement, TopbarItemPlacement>;
  using AttributeNativeTopbarItemRole =
      AttributeCommand<K::attributeNativeTopbarItemRole, TopbarItemRole>;
  using AttributeNativeViewBorderRadius =
      AttributeCommand<K::attributeNativeViewBorderRadius, BorderRadius>;
  using CreateNativeButton = CreateCommand<K::createNativeButton>;
  using CreateNativeCamera = CreateCommand<K::createNativeCamera>;
  using CreateNativeSelect = CreateCommand<K::createNativeSelect>;
  using CreateNativeSvg = CreateCommand<K::createNativeSvg>;
  using CreateNativeText = CreateCommand<K::createNativeText>;
  using CreateNativeTextArea = CreateCommand<K::createNativeTextArea>;
  using CreateNativeTopbar = CreateCommand<K::createNativeTopbar>;
  using CreateNativeTopbarItem = CreateCommand<K::createNativeTopbarItem>;
  using CreateNativeView = CreateCommand<K::createNativeView>;
  using CreatePlaceholder = CreateCommand<K::createPlaceholder>;
  // A new plain text node.
  struct CreateTextNode {
    static constexpr K kind = K::createTextNode;
    ElementId id = 0;
    std::string text;
    bool operator==(const CreateTextNode&) const = default;
  };
  // Put `child` directly after `after` under `after`'s parent; `parent` is always 0.
  struct InsertAfter {
    static constexpr K kind = K::insertAfter;
    ElementId parent = 0;
    ElementId child = 0;
    ElementId after = 0;
    bool operator==(const InsertAfter&) const = default;
  };
  // Put `child` directly before `before`; `parent` is always 0.
  struct InsertBefore {
    static constexpr K kind = K::insertBefore;
    ElementId parent = 0;
    ElementId child = 0;
    ElementId before = 0;
    bool operator==(const InsertBefore&) const = default;
  };
  // Detach and discard the node and its subtree.
  struct Remove {
    static constexpr K kind = K::remove;
    ElementId id = 0;
    bool operator==(const Remove&) const = default;
  };
  // The element no longer has a listener of `eventKind`.
  struct RemoveEventListener {
    static constexpr K kind = K::removeEventListener;
    ElementId id = 0;
    EventKind eventKind = EventKind::click;
    bool operator==(const RemoveEventListener&) const = default;
  };
  // The nodes `newIds`, in order, take the place of `old`, which is discarded with its subtree.
  struct ReplaceWith {
    static constexpr K kind = K::replaceWith;
    ElementId old = 0;
    std::vector<ElementId> newIds;
    bool operator==(const ReplaceWith&) const = default;
  };
  // New text of a text node made by CreateTextNode.
  struct SetText {
    static constexpr K kind = K::setText;
    ElementId id = 0;
    std::string text;
    bool operator==(const SetText&) const = default;
  };
  // Debug record of one laid-out element, sent after its ApplyLayout in debug-layout mode.
  struct DebugLayoutInfo {
    static constexpr K kind = K::debugLayoutInfo;
    ElementId elementId = 0;
    std::uint64_t layoutNodeId = 0;
    std::uint32_t debugId = 0;
    Color debugColor;
    bool operator==(const DebugLayoutInfo&) const = default;
  };
  using AttributeDesktopNativeWindowInitialHeight =
      AttributeCommand<K::attributeDesktopNativeWindowInitialHeight, double>;
  using AttributeDesktopNativeWindowInitialWidth =
      AttributeCommand<K::attributeDesktopNativeWindowInitialWidth, double>;
  using AttributeDesktopNativeWindowInitialX =
      AttributeCommand<K::attributeDesktopNativeWindowInitialX, double>;
  using AttributeDesktopNativeWindowInitialY =
      AttributeCommand<K::attributeDesktopNativeWindowInitialY, double>;
  using AttributeDesktopNativeWindowParentWindowId =
      AttributeCommand<K::attributeDesktopNativeWindowParentWindowId, std::string>;
  using AttributeDesktopNativeWindowTitle =
      AttributeCommand<K::attributeDesktopNativeWindowTitle, std::string>;
  using AttributeDesktopNativeWindowWindowId =
      AttributeCommand<K::attributeDesktopNativeWindowWindowId, std::string>;
  using AttributeNativeTopbarDesktopEmbedWindowControls =
      AttributeCommand<K::attributeNativeTopbarDesktopEmbedWindowControls, bool>;
  using CreateDesktopNativeRoot = CreateCommand<K::createDesktopNativeRoot>;
  using CreateDesktopNativeWindow = CreateCommand<K::createDesktopNativeWindow>;
  using AttributeNativeButtonMacosIsBordered =
      AttributeCommand<K::attributeNativeButtonMacosIsBordered, bool>;
  using AttributeNativeTextAreaMacosBackgroundSurface =
      AttributeCommand<K::attributeNativeTextAreaMacosBackgroundSurface, SurfaceColor>;
  using AttributeNativeViewMacosBackgroundColor =
      AttributeCommand<K::attributeNativeViewMacosBackgroundColor, Color>;
  using AttributeNativeViewMacosBackgroundSurface =
      AttributeCommand<K::attributeNativeViewMacosBackgroundSurface, SurfaceColor>;
  using AttributeNativeTextAreaReadOnly =
      AttributeCommand<K::attributeNativeTextAreaReadOnly, bool>;

  // In wire-tag order: the alternative at index i has the tag i + 1.
  using Value = std::variant<
      AddEventListener, AppendChildren, ApplyLayout, AttributeNativeButtonBorderRadius,
      AttributeNativeButtonLabel, AttributeNativeCameraDeviceId, AttributeNativeSelectDisabled,
      AttributeNativeSelectOptions, AttributeNativeSelectValue, AttributeNativeSvgSvg,
      AttributeNativeTextBorderRadius, AttributeNativeTextValue,
      AttributeNativeTextAreaBorderRadius, AttributeNativeTextAreaPlaceholder,
      AttributeNativeTextAreaValue, AttributeNativeTopbarItemDisabled,
      AttributeNativeTopbarItemKind, AttributeNativeTopbarItemLoading,
      AttributeNativeTopbarItemOverflow, AttributeNativeTopbarItemPlacement,
      AttributeNativeTopbarItemRole, AttributeNativeViewBorderRadius, CreateNativeButton,
      CreateNativeCamera, CreateNativeSelect, CreateNativeSvg, CreateNativeText,
      CreateNativeTextArea, CreateNativeTopbar, CreateNativeTopbarItem, CreateNativeView,
      CreatePlaceholder, CreateTextNode, InsertAfter, InsertBefore, Remove, RemoveEventListener,
      ReplaceWith, SetText, DebugLayoutInfo, AttributeDesktopNativeWindowInitialHeight,
      AttributeDesktopNativeWindowInitialWidth, AttributeDesktopNativeWindowInitialX,
      AttributeDesktopNativeWindowInitialY, AttributeDesktopNativeWindowParentWindowId,
      AttributeDesktopNativeWindowTitle, AttributeDesktopNativeWindowWindowId,
      AttributeNativeTopbarDesktopEmbedWindowControls, CreateDesktopNativeRoot,
      CreateDesktopNativeWindow, AttributeNativeButtonMacosIsBordered,
      AttributeNativeTextAreaMacosBackgroundSurface, AttributeNativeViewMacosBackgroundColor,
      AttributeNativeViewMacosBackgroundSurface, AttributeNativeTextAreaReadOnly>;

  Value value;

  RenderCommand() : value(Remove{}) {}
  template <CaseOf<Value> C>
  RenderCommand(C c) : value(std::move(c)) {}  // NOLINT: implicit from any command by design

  RenderCommandKind kind() const {
    return static_cast<RenderCommandKind>(static_cast<std::int32_t>(value.index()) + 1);
  }

  // The command as a T, or nullptr when it is another command.
  template <CaseOf<Value> T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  bool operator==(const RenderCommand&) const = default;
};

namespace render_command_detail {
template <std::size_t... I>
constexpr bool tags_follow_declaration_order(std::index_sequence<I...>) {
  return ((static_cast<std::size_t>(
               std::variant_alternative_t<I, RenderCommand::Value>::kind) == I + 1) &&
          ...);
}
}  // namespace render_command_detail

static_assert(std::variant_size_v<RenderCommand::Value> == kLastRenderCommandKind);
static_assert(render_command_detail::tags_follow_declaration_order(
                  std::make_index_sequence<kLastRenderCommandKind>{}),
              "RenderCommand alternatives must be declared in wire-tag order");

}  // namespace core
