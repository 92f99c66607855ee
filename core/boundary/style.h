// The small style records that attribute commands carry (see render_command.h). Values.
// Enumerations carry their case number (the serialized tag) as the enumerator's value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/boundary/sum_type.h"

namespace core {

// An RGBA colour; 255 is full intensity or fully opaque.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  bool operator==(const Color&) const = default;
};

// Corner radii in points, in the order top-left, top-right, bottom-left, bottom-right.
struct BorderRadius {
  std::uint32_t tl = 0;
  std::uint32_t tr = 0;
  std::uint32_t bl = 0;
  std::uint32_t br = 0;

  bool operator==(const BorderRadius&) const = default;
};

// A system background role.
enum class SurfaceColor : std::int32_t { primary = 1, secondary = 2 };

// What a toolbar item shows.
struct TopbarItemKind {
  struct Button {  // 1
    std::string title;
    bool operator==(const Button&) const = default;
  };
  struct Label {  // 2
    std::string text;
    bool operator==(const Label&) const = default;
  };
  struct Separator {  // 3
    bool operator==(const Separator&) const = default;
  };
  using Value = std::variant<Button, Label, Separator>;

  Value value;

  TopbarItemKind() : value(Separator{}) {}
  template <CaseOf<Value> C>
  TopbarItemKind(C c) : value(std::move(c)) {}  // NOLINT: implicit from any case by design

  bool operator==(const TopbarItemKind&) const = default;
};

// The toolbar group an item belongs to.
enum class TopbarItemPlacement : std::int32_t { center = 1, leading = 2, trailing = 3 };

// Whether a toolbar item may move into the overflow menu, and with which priority.
struct TopbarItemOverflow {
  struct Collapsible {  // 1
    std::uint8_t priority = 0;
    bool operator==(const Collapsible&) const = default;
  };
  struct Pinned {  // 2
    bool operator==(const Pinned&) const = default;
  };
  using Value = std::variant<Collapsible, Pinned>;

  Value value;

  TopbarItemOverflow() : value(Pinned{}) {}
  template <CaseOf<Value> C>
  TopbarItemOverflow(C c) : value(std::move(c)) {}  // NOLINT: implicit from any case by design

  bool operator==(const TopbarItemOverflow&) const = default;
};

// A toolbar item's role. `default_` is spelled with an underscore: `default` is a keyword.
enum class TopbarItemRole : std::int32_t { default_ = 1, destructive = 2 };

}  // namespace core
