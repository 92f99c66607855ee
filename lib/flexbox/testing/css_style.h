// Test support: builds layout trees from the JSON form the fixtures share with the browser
// oracle (nodes {"style": {CSS property: value}, "children": [...]}).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "lib/flexbox/tree.h"

namespace flexbox::testing {

// The Style that a CSS declaration block describes. Numbers are points; strings are "24px",
// "50%", "auto" or keywords. An unsupported property or value is reported in `error`.
Style style_from_css(const nlohmann::json& css, std::string& error);

// Creates the nodes of `node` and its descendants in `tree`; returns the subtree's root.
NodeId build_tree(Tree& tree, const nlohmann::json& node, std::string& error);

}  // namespace flexbox::testing
