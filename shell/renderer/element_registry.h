// The element registry: tag text to element type, built once on first use. The internal
// tags "__placeholder" and "__text" have no element type; neither has any tag that no
// element type claims.
#pragma once

#include <string_view>

namespace shell {

class Element;

inline constexpr std::string_view kPlaceholderTag = "__placeholder";
inline constexpr std::string_view kTextNodeTag = "__text";

// The element type registered for `tag`, nullptr when there is none. Main thread.
const Element* elementForTag(std::string_view tag);

}  // namespace shell
