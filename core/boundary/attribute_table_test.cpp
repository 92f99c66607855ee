#include "core/boundary/attribute_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "core/boundary/element_tags.h"
#include "core/boundary/event_kind.h"

namespace core {
namespace {

using K = RenderCommandKind;

TEST(AttributeTable, LooksUpByTagAndName) {
  struct Case {
    std::string_view tag;
    std::string_view name;
    bool makes_command;
    K command;
    std::string_view shell_name;
  };
  const Case cases[] = {
      {"nativebutton", "label", true, K::attributeNativeButtonLabel, "label"},
      {"nativeselect", "disabled", true, K::attributeNativeSelectDisabled, "disabled"},
      {"nativetopbaritem", "kind", true, K::attributeNativeTopbarItemKind, ""},
      {"desktopnativewindow", "initialwidth", true,
       K::attributeDesktopNativeWindowInitialWidth, "initial_width"},
      // "value" means different commands on different tags.
      {"nativetext", "value", true, K::attributeNativeTextValue, "value"},
      {"nativetextarea", "value", true, K::attributeNativeTextAreaValue, "value"},
      // The two typed attributes that make their command on any tag.
      {"nativeview", "macosIsBordered", true, K::attributeNativeButtonMacosIsBordered,
       "is_bordered"},
      {"nativetext", "macosBackgroundColor", true, K::attributeNativeViewMacosBackgroundColor,
       "background_color"},
      // Attributes that make no command.
      {"nativebutton", "testId", false, {}, ""},
      {"nativeview", "layoutStyle", false, {}, ""},
      {"nativeview", "debug_layout_color", false, {}, ""},
      {"nativetextarea", "iosBackgroundSurface", false, {}, ""},
      {"nativebutton", "value", false, {}, ""},
      {"nativeview", "macosBackgroundSurface", true, K::attributeNativeViewMacosBackgroundSurface,
       "background_surface"},
      {"nativetext", "macosBackgroundSurface", false, {}, ""},
      {"nativebutton", "Label", false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::string(c.name));
    const AttributeRow* row = find_attribute(c.tag, c.name);
    ASSERT_EQ(row != nullptr, c.makes_command);
    if (!row) continue;
    EXPECT_EQ(row->command, c.command);
    EXPECT_EQ(row->shell_name, c.shell_name);
  }
}

// The shell finds an element name by command alone; that only works if every row of one
// command agrees on the shell name and the value type.
TEST(AttributeTable, RowsOfOneCommandAgree) {
  for (const auto& row : kAttributeTable) {
    const AttributeRow* first = find_attribute_for_command(row.command);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->shell_name, row.shell_name) << row.name;
    EXPECT_EQ(first->type, row.type) << row.name;
  }
  EXPECT_EQ(find_attribute_for_command(K::createNativeButton), nullptr);
}

TEST(AttributeTable, NoTagAndNameTwice) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto& row : kAttributeTable) {
    EXPECT_TRUE(seen.insert({row.tag, row.name}).second) << row.tag << " " << row.name;
  }
}

TEST(ElementTags, CreateCommandAndRoot) {
  struct Case {
    std::string_view tag;
    K create;
    bool root;
  };
  const Case cases[] = {
      {"desktopnativeroot", K::createDesktopNativeRoot, true},
      {"desktopnativewindow", K::createDesktopNativeWindow, true},
      {"nativetopbaritem", K::createNativeTopbarItem, false},
      {"nativecamera", K::createNativeCamera, false},
      {"mobilenativeroot", K::createPlaceholder, true},
      {"div", K::createPlaceholder, false},
      {"NativeView", K::createPlaceholder, false},
      {"", K::createPlaceholder, false},
  };
  for (const auto& c : cases) {
    const ElementTagRow row = element_tag(c.tag);
    EXPECT_EQ(row.create, c.create) << c.tag;
    EXPECT_EQ(row.root, c.root) << c.tag;
  }
}

TEST(EventKind, NamesBothWays) {
  struct Case {
    std::string_view name;
    EventKind kind;
  };
  const Case cases[] = {
      {"bottomdrawerdismiss", EventKind::bottomDrawerDismiss},
      {"change", EventKind::change},
      {"click", EventKind::click},
      {"close", EventKind::close},
      {"input", EventKind::input},
      {"popped", EventKind::popped},
      {"qrdetected", EventKind::qrDetected},
      {"activate", EventKind::topbarItemActivate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(event_kind_for_name(c.name), c.kind) << c.name;
    EXPECT_EQ(event_name(c.kind), c.name);
  }
  EXPECT_EQ(static_cast<int>(EventKind::topbarItemActivate), 9);
  EXPECT_EQ(static_cast<int>(EventKind::qrDetected), 8);
  EXPECT_EQ(event_name(EventKind::cameraDeviceListChanged), std::nullopt);
  for (std::string_view bad : {"onclick", "Click", "topbarItemActivate", "qrDetected", ""}) {
    EXPECT_EQ(event_kind_for_name(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace core
