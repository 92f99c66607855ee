// Small builders of component templates for the renderer's tests and benchmarks:
//   element("nativeview", {{"title", "x"}}, {text("hi"), slot()})
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/flexbox/style.h"
#include "lib/reactive/attribute_value.h"
#include "lib/reactive/template.h"

namespace core::testing {

inline reactive::TemplateNode element(
    std::string tag, std::vector<std::pair<std::string, std::string>> attributes = {},
    std::vector<reactive::TemplateNode> children = {}) {
  return {reactive::TemplateNode::Kind::element, std::move(tag), std::move(attributes),
          std::move(children)};
}

inline reactive::TemplateNode text(std::string value) {
  return {reactive::TemplateNode::Kind::text, std::move(value), {}, {}};
}

inline reactive::TemplateNode slot() { return {reactive::TemplateNode::Kind::slot, {}, {}, {}}; }

inline reactive::Template one_root(reactive::TemplateNode root) {
  return reactive::Template{{std::move(root)}};
}

// A typed attribute value, as the runtime passes the core's own types.
template <class T>
reactive::AttributeValue typed(T value) {
  return reactive::Opaque::of(std::move(value));
}

// A layout style of a fixed size in points.
inline flexbox::Style sized(float width, float height) {
  flexbox::Style style;
  style.width = flexbox::Length::points(width);
  style.height = flexbox::Length::points(height);
  return style;
}

}  // namespace core::testing
