// Templates: the static tree descriptions that the runtime hands to a MutationWriter.
// Value types.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace reactive {

// One node of a template: an element (tag, static text attributes, children), a text, or a
// slot for dynamic content.
struct TemplateNode {
  enum class Kind { element, text, slot };

  Kind kind = Kind::element;
  // The tag of an element, the text of a text node; empty for a slot.
  std::string value;
  // Static attributes of an element, in template order: name and text.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<TemplateNode> children;

  bool operator==(const TemplateNode&) const = default;
};

struct Template {
  std::vector<TemplateNode> roots;

  bool operator==(const Template&) const = default;
};

}  // namespace reactive
