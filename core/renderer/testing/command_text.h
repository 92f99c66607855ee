// Render commands as short text lines, for tests that compare a batch with an expected list:
//   "createNativeView 3"  "appendChildren 2 [3, 4]"  "applyLayout 3 (0, 0) 800x600"
//   "attributeNativeButtonLabel 4 \"OK\""  "debugLayoutInfo 3 node=yes debug=1 #7294e5ff"
// Floats are written in their shortest form. The layout node of a debug record shows as "yes"
// or "0" (its number belongs to the layout engine) unless `with_node_ids` is set.
#pragma once

#include <string>
#include <vector>

#include "core/boundary/render_command.h"

namespace core::testing {

std::string command_text(const RenderCommand& command, bool with_node_ids = false);
std::vector<std::string> command_texts(const std::vector<RenderCommand>& batch,
                                       bool with_node_ids = false);

}  // namespace core::testing
