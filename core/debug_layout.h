// The debug-layout switch: with it on, every layout frame in a batch is followed by a record
// that names the element's layout node, a debug id and a colour.
#pragma once

namespace core {

// The environment variable read at start-up.
inline constexpr const char* kDebugLayoutVariable = "VELMORANT_DEBUG_LAYOUT";

// Whether a value of the variable turns the switch on: only the one character "1". Null
// (unset) and every other value, blanks and "true" included, leave it off.
bool debug_layout_requested(const char* value);

}  // namespace core
